/*
 * Gives scripts a command object, the parameter objects it makes and the parameter collection that
 * holds them, with an enumerator over that collection. The command keeps counted references to its
 * connection and that connection's dispatch interface, its text and type, and a parameter list
 * held by shared pointer. Every collection object from get_Parameters wraps that same list, and
 * every ParameterObject wraps a shared DbParameter, so Append, Delete and property puts change
 * what Execute later binds. Script calls enter through invoke_member, which checks the call's
 * shape and forwards to the typed methods, passing failures through call.member. Execute hands
 * command_execute either the stored list or a temporary list built from an array argument.
 */
#include "components/keldb/command.h"

#include "components/keldb/command_execution.h"
#include "components/keldb/connection.h"
#include "components/keldb/connection_execution.h"
#include "components/keldb/recordset.h"

namespace keldb {

namespace {

// Error source given to set_last_error throughout this file, by the Parameter and Parameters
// methods as well as the command's.
constexpr const wchar_t* kSource = L"KELDB.Command";

// Script names mapped to the ids that invoke_member switches on; an id changed here must change
// there too.
constexpr MemberName kCommandNames[] = {{L"ActiveConnection", 1}, {L"CommandText", 2}, {L"Execute", 3},
                                        {L"CreateParameter", 4},  {L"Parameters", 5},  {L"CommandType", 6},
                                        {L"CommandTimeout", 7},   {L"Prepared", 8}};
// Value takes id 0, the standard default-member id, and ids 0 to 4 are the only ones
// ParameterObject::invoke_member accepts.
constexpr MemberName kParameterNames[] = {
    {L"Value", 0}, {L"Name", 1}, {L"Type", 2}, {L"Direction", 3}, {L"Size", 4}};
// Both enumerator spellings share DISPID_NEWENUM, so either name reaches get__NewEnum; Item at 0
// is also the id the command's Parameters member forwards to.
constexpr MemberName kParametersNames[] = {
    {L"Item", 0},   {L"Count", 1}, {L"_NewEnum", DISPID_NEWENUM}, {L"NewEnum", DISPID_NEWENUM},
    {L"Append", 2}, {L"Delete", 3}};

// True only for a one-dimensional array of VARIANTs, after references are followed; a byte array
// or a two-dimensional array does not count as a parameter array.
bool is_parameter_array(const VARIANT* arg) {
  const VARIANT* v = nullptr;
  return SUCCEEDED(follow_references(arg, &v)) && v->vt == (VT_ARRAY | VT_VARIANT) && v->parray &&
         SafeArrayGetDim(v->parray) == 1;
}

// Parameter values are stored as values, never as references into a script's
// variables, which may be gone by the time the command runs.
HRESULT store_value(_variant_t& slot, const VARIANT* value) {
  // Copied into a temporary first, so a failed copy leaves the slot's earlier value in place.
  _variant_t copy;
  HRESULT hr = VariantCopyInd(&copy, value);
  if (FAILED(hr)) return hr;
  slot = std::move(copy);
  return S_OK;
}


}  // namespace

// Command

CommandObject::CommandObject()
    : DualObject(IID_IKELDBCommand, kSource, kCommandNames, std::size(kCommandNames)),
      parameters_(std::make_shared<ParameterList>()) {}

// Releases both held references through store_connection.
CommandObject::~CommandObject() { store_connection(nullptr, nullptr); }

// Takes the new references before releasing the old ones, so storing the pointers already held
// never drops them to zero in between.
void CommandObject::store_connection(IKELDBConnection* connection, IDispatch* dispatch) {
  if (connection) connection->AddRef();
  if (dispatch) dispatch->AddRef();
  if (connection_) connection_->Release();
  if (connection_dispatch_) connection_dispatch_->Release();
  connection_ = connection;
  connection_dispatch_ = dispatch;
}

// Hands out a counted reference, or null when no connection is set.
HRESULT CommandObject::get_ActiveConnection(IKELDBConnection** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = connection_;
  if (connection_) connection_->AddRef();
  return S_OK;
}

HRESULT CommandObject::putref_ActiveConnection(IKELDBConnection* connection) {
  clear_last_error();
  if (!connection) {
    store_connection(nullptr, nullptr);
    return S_OK;
  }
  IDispatch* dispatch = nullptr;
  // The connection must also expose IDispatch, because the script-side get of ActiveConnection
  // returns connection_dispatch_.
  if (FAILED(connection->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
    return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
  store_connection(connection, dispatch);
  // store_connection took its own reference, so the one from QueryInterface is dropped.
  dispatch->Release();
  return S_OK;
}

HRESULT CommandObject::put_ActiveConnection(VARIANT value) {
  clear_last_error();
  const VARIANT* v = nullptr;
  if (FAILED(follow_references(&value, &v)))
    return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
  // Empty, Null or a null object pointer detaches the command from its connection.
  if (v->vt == VT_EMPTY || v->vt == VT_NULL || ((v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) && !v->punkVal)) {
    store_connection(nullptr, nullptr);
    return S_OK;
  }
  // A string is taken as a connection string and opens a connection owned by this command.
  if (v->vt == VT_BSTR) return open_own_connection(v->bstrVal);
  if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN)
    return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
  IKELDBConnection* connection = nullptr;
  if (FAILED(v->punkVal->QueryInterface(IID_IKELDBConnection, reinterpret_cast<void**>(&connection))) || !connection)
    return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
  IDispatch* dispatch = nullptr;
  // A dispatch value is kept as passed; an unknown value is queried for IDispatch, and if that
  // fails the connection is stored with no dispatch pointer.
  if (v->vt == VT_DISPATCH) {
    dispatch = v->pdispVal;
    dispatch->AddRef();
  } else if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    dispatch = nullptr;
  }
  store_connection(connection, dispatch);
  // Drops the references this method obtained; store_connection holds its own.
  connection->Release();
  if (dispatch) dispatch->Release();
  return S_OK;
}

// On a failed Open nothing is stored and the command keeps its earlier connection; the Release at
// the end drops this method's hold, leaving only store_connection's reference on success.
HRESULT CommandObject::open_own_connection(BSTR text) {
  // A connection string: a connection of the command's own, opened now.
  auto* connection = new ConnectionObject();
  HRESULT hr = connection->Open(text, nullptr, nullptr, 0);
  if (SUCCEEDED(hr)) store_connection(connection, connection->dispatch());
  connection->Release();
  return hr;
}

HRESULT CommandObject::get_CommandText(BSTR* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = alloc_bstr(text_);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CommandObject::put_CommandText(BSTR text) {
  clear_last_error();
  text_ = bstr_to_wide_string(text);
  return S_OK;
}

HRESULT CommandObject::get_CommandType(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = type_;
  return S_OK;
}

HRESULT CommandObject::put_CommandType(int64_t type) {
  clear_last_error();
  // Only -1, 1, 4 and 8 are accepted; anything else fails with E_INVALIDARG and, unlike the
  // parameter setters, sets no last error.
  if (type != -1 && type != 1 && type != 4 && type != 8) return E_INVALIDARG;
  type_ = type;
  return S_OK;
}

HRESULT CommandObject::CreateParameter(BSTR name, int64_t type, int64_t direction, int64_t size, VARIANT value,
                                       IKELDBParameter** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  auto p = std::make_shared<DbParameter>();
  p->Name = bstr_to_wide_string(name);
  p->Type = type, p->Direction = direction, p->Size = size;
  HRESULT hr = store_value(p->Value, &value);
  if (FAILED(hr)) return hr;
  // For directions 2 and 4 a Null value is cleared to Empty, so both arrive at execution alike.
  if ((direction == 2 || direction == 4) && (p->Value.vt == VT_EMPTY || p->Value.vt == VT_NULL)) {
    VariantClear(&p->Value);
  }
  *out = new ParameterObject(std::move(p));
  return S_OK;
}

HRESULT CommandObject::get_Parameters(IKELDBParameters** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = new ParametersObject(parameters_);
  return S_OK;
}

HRESULT CommandObject::Execute(VARIANT* records_affected, VARIANT* parameters, int64_t, IKELDBRecordset** out) {
  clear_last_error();
  const VARIANT* v = nullptr;
  // No argument, an unresolvable one or a VT_ERROR (how an omitted optional argument arrives) runs
  // with the command's own parameter list.
  if (!parameters || FAILED(follow_references(parameters, &v)) || v->vt == VT_ERROR)
    return command_execute(this, records_affected, out, nullptr, false, nullptr);
  if (is_parameter_array(v)) {
    ParameterList list;
    // The array becomes a temporary list for this one run; the stored list is left untouched, and
    // the array itself is passed along as well.
    HRESULT hr = parameters_from_array(v, list);
    if (FAILED(hr)) return set_last_error(hr, kSource, L"Parameter array is not compatible with command execution.");
    return command_execute(this, records_affected, out, &list, true, v->parray);
  }
  // Any other value, a scalar or an array of another shape, is refused.
  return set_last_error(KELDB_E_MULTIPLE_STEP, kSource,
                        L"Parameters argument is not compatible with command execution.");
}

HRESULT CommandObject::invoke_execute(Call& call) {
  if (!call.has(DISPATCH_METHOD | DISPATCH_PROPERTYGET)) return E_INVALIDARG;
  if (call.count() > 3) return DISP_E_BADPARAMCOUNT;
  if (!call.result()) return E_INVALIDARG;
  VARIANT* affected = nullptr;
  VARIANT* parameters = nullptr;
  int64_t options = 0;
  unsigned count = call.count();
  int array_at = -1;
  // Finds the one argument that is a parameter array wherever it sits; a second one is a type
  // mismatch.
  for (unsigned i = 0; i < count; ++i) {
    if (!is_parameter_array(call.arg(i))) continue;
    if (array_at >= 0) return DISP_E_TYPEMISMATCH;
    array_at = static_cast<int>(i);
  }
  // Arguments before the array may only be missing or a count reference, the last one winning;
  // arguments after it must convert to numbers, the last one becoming options.
  if (array_at >= 0) {
    parameters = call.arg(array_at);
    for (int i = 0; i < array_at; ++i) {
      if (is_missing(call.arg(i))) continue;
      if (!is_count_reference(call.arg(i))) return DISP_E_TYPEMISMATCH;
      affected = call.arg(i);
    }
    for (unsigned i = array_at + 1; i < count; ++i) {
      if (is_missing(call.arg(i))) continue;
      if (FAILED(variant_to_int64(call.arg(i), &options))) return DISP_E_TYPEMISMATCH;
    }
  } else if (count == 3) {
    return DISP_E_BADPARAMCOUNT;
  } else if (count == 1) {
    // A single argument is the count reference if it is one, otherwise a number taken as options.
    if (is_count_reference(call.arg(0))) {
      affected = call.arg(0);
    } else if (FAILED(variant_to_int64(call.arg(0), &options))) {
      return DISP_E_TYPEMISMATCH;
    }
  } else if (count == 2) {
    // With two arguments the first must be a count reference or a number and is passed on as the
    // affected slot either way; the second must be a number.
    int64_t ignored = 0;
    if (!is_count_reference(call.arg(0)) && FAILED(variant_to_int64(call.arg(0), &ignored)))
      return DISP_E_TYPEMISMATCH;
    affected = call.arg(0);
    if (FAILED(variant_to_int64(call.arg(1), &options))) return DISP_E_TYPEMISMATCH;
  }
  IKELDBRecordset* recordset = nullptr;
  HRESULT hr = Execute(affected, parameters, options, &recordset);
  if (FAILED(hr)) return call.member(hr);
  VariantInit(call.result());
  // When Execute yields no recordset the result stays Empty.
  if (recordset) set_dispatch(call.result(), static_cast<RecordsetObject*>(recordset));
  return S_OK;
}

HRESULT CommandObject::invoke_create_parameter(Call& call) {
  if (call.count() > 5) return DISP_E_BADPARAMCOUNT;
  if (!call.has(DISPATCH_METHOD) || !call.result()) return E_INVALIDARG;
  _bstr_t name;
  // Argument positions 1 to 3 fill numbers[0] to numbers[2]; CreateParameter("id", 3) gives type
  // 3, direction 1 and size 0.
  int64_t numbers[3] = {0, 1, 0};  // type, direction, size
  _variant_t value;
  unsigned count = call.count();
  if (count >= 1 && !is_missing(call.arg(0)) && FAILED(variant_to_bstr(call.arg(0), name.GetAddress())))
    return DISP_E_TYPEMISMATCH;
  for (unsigned i = 1; i < 4 && i < count; ++i)
    if (!is_missing(call.arg(i)) && FAILED(variant_to_int64(call.arg(i), &numbers[i - 1])))
      return DISP_E_TYPEMISMATCH;
  // The value is copied without references here and copied again by CreateParameter.
  if (count == 5 && !is_missing(call.arg(4))) {
    HRESULT hr = store_value(value, call.arg(4));
    if (FAILED(hr)) return call.member(hr);
  }
  IKELDBParameter* parameter = nullptr;
  HRESULT hr = CreateParameter(name.GetBSTR(), numbers[0], numbers[1], numbers[2], value, &parameter);
  if (FAILED(hr)) return call.member(hr);
  set_dispatch(call.result(), static_cast<ParameterObject*>(parameter));
  return S_OK;
}

HRESULT CommandObject::invoke_member(DISPID id, Call& call) {
  switch (id) {
    case 1: {
      if (call.has(DISPATCH_PROPERTYGET)) {
        HRESULT hr = call.check_get();
        if (FAILED(hr)) return hr;
        // The dispatch pointer kept beside the connection is returned, null when none is set.
        set_dispatch_ref(call.result(), connection_dispatch_);
        return S_OK;
      }
      HRESULT hr = call.check_put();
      if (FAILED(hr)) return hr;
      return call.member(put_ActiveConnection(*call.arg(0)));
    }
    case 2: {
      if (call.has(DISPATCH_PROPERTYGET)) {
        HRESULT hr = call.check_get();
        if (FAILED(hr)) return hr;
        return call.member(set_bstr(call.result(), text_));
      }
      HRESULT hr = call.check_put();
      if (FAILED(hr)) return hr;
      BSTR text = nullptr;
      hr = call.text_arg(&text);
      if (FAILED(hr)) return hr;
      return call.member(put_CommandText(text));
    }
    case 3:
      return invoke_execute(call);
    case 4:
      return invoke_create_parameter(call);
    case 5: {
      IKELDBParameters* parameters = nullptr;
      // cmd.Parameters(i) reads an entry, as cmd.Parameters.Item(i).
      if (call.count() > 0) {
        get_Parameters(&parameters);
        HRESULT hr = static_cast<ParametersObject*>(parameters)
                         ->dispatch()
                         ->Invoke(0, IID_NULL, 0, call.flags(), call.params(), call.result(), call.excep(), nullptr);
        parameters->Release();
        return hr;
      }
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      get_Parameters(&parameters);
      set_dispatch(call.result(), static_cast<ParametersObject*>(parameters));
      return S_OK;
    }
    case 7:
      // kept_number serves both the get and the put of the stored number.
      return call.kept_number(command_timeout_);
    case 8: {
      // A put stores the number as given; a get reports only whether it is nonzero, as a Boolean.
      if (!call.has(DISPATCH_PROPERTYGET)) return call.kept_number(prepared_);
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      set_bool(call.result(), prepared_ != 0);
      return S_OK;
    }
    case 6: {
      if (call.has(DISPATCH_PROPERTYGET)) {
        HRESULT hr = call.check_get();
        if (FAILED(hr)) return hr;
        // The type is reported as a four-byte integer; the put path checks it through
        // put_CommandType.
        set_i4(call.result(), type_);
        return S_OK;
      }
      HRESULT hr = call.check_put();
      if (FAILED(hr)) return hr;
      int64_t type = 0;
      if (FAILED(variant_to_int64(call.arg(0), &type))) return DISP_E_TYPEMISMATCH;
      return call.member(put_CommandType(type));
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// Parameter

ParameterObject::ParameterObject(DbParameterRef parameter)
    : DualObject(IID_IKELDBParameter, L"KELDB.Parameter", kParameterNames, std::size(kParameterNames)),
      parameter_(std::move(parameter)) {}

HRESULT ParameterObject::get_Name(BSTR* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = alloc_bstr(parameter_->Name);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ParameterObject::put_Name(BSTR name) {
  clear_last_error();
  parameter_->Name = bstr_to_wide_string(name);
  return S_OK;
}

HRESULT ParameterObject::get_Value(VARIANT* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  VariantInit(out);
  return VariantCopy(out, &parameter_->Value);
}

HRESULT ParameterObject::put_Value(VARIANT value) {
  clear_last_error();
  return store_value(parameter_->Value, &value);
}

HRESULT ParameterObject::get_Type(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = parameter_->Type;
  return S_OK;
}

HRESULT ParameterObject::put_Type(int64_t type) {
  clear_last_error();
  // Types 3, 11, 20, 72, 200, 202 and 204 get their own conversion in make_bind_record; 0 and the
  // others listed bind by their value's variant type.
  switch (type) {
    case 0:
    case 3:
    case 11:
    case 20:
    case 72:
    case 200:
    case 202:
    case 204:
    // ADO's other types, which bind by their value's own type.
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
    case 128:
    case 129:
    case 130:
    case 131:
    case 133:
    case 134:
    case 135:
    case 139:
    case 201:
    case 203:
    case 205:
      parameter_->Type = type;
      return S_OK;
    default:
      return set_last_error(KELDB_E_ARGUMENTS, kSource, kArgumentsMessage);
  }
}

HRESULT ParameterObject::get_Direction(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = parameter_->Direction;
  return S_OK;
}

HRESULT ParameterObject::put_Direction(int64_t direction) {
  clear_last_error();
  // Only directions 0 through 4 are accepted.
  if (direction < 0 || direction > 4) return set_last_error(KELDB_E_ARGUMENTS, kSource, kArgumentsMessage);
  parameter_->Direction = direction;
  return S_OK;
}

HRESULT ParameterObject::get_Size(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = parameter_->Size;
  return S_OK;
}

HRESULT ParameterObject::put_Size(int64_t size) {
  clear_last_error();
  // Any size is kept, negative included.
  parameter_->Size = size;
  return S_OK;
}

HRESULT ParameterObject::invoke_member(DISPID id, Call& call) {
  // Ids outside 0 to 4 are not members here, so every later branch handles one of those five.
  if (id < 0 || id > 4) return DISP_E_MEMBERNOTFOUND;
  if (call.has(DISPATCH_PROPERTYGET)) {
    HRESULT hr = call.check_get();
    if (FAILED(hr)) return hr;
    switch (id) {
      case 0:
        return call.member(get_Value(call.result()));
      case 1:
        return call.member(set_bstr(call.result(), parameter_->Name));
      case 2:
        // Type, Direction and Size are all reported as four-byte integers.
        set_i4(call.result(), parameter_->Type);
        return S_OK;
      case 3:
        set_i4(call.result(), parameter_->Direction);
        return S_OK;
      default:
        set_i4(call.result(), parameter_->Size);
        return S_OK;
    }
  }
  HRESULT hr = call.check_put();
  if (FAILED(hr)) return hr;
  // A put of Value stores a copy without references, as put_Value does.
  if (id == 0) return call.member(store_value(parameter_->Value, call.arg(0)));
  if (id == 1) {
    BSTR name = nullptr;
    hr = call.text_arg(&name);
    if (FAILED(hr)) return hr;
    return call.member(put_Name(name));
  }
  int64_t number = 0;
  // Type, Direction and Size first convert to a number; a value that will not convert is a type
  // mismatch before any range check.
  if (FAILED(variant_to_int64(call.arg(0), &number))) return DISP_E_TYPEMISMATCH;
  if (id == 2) return call.member(put_Type(number));
  if (id == 3) return call.member(put_Direction(number));
  return call.member(put_Size(number));
}

// Parameters

HRESULT resolve_parameter_index(const ParameterList& list, const VARIANT& index, size_t* out) {
  // A string index matches names case-insensitively, first match winning and null entries skipped;
  // any other index is a position from 0. With two entries, 1 finds the second and 2 is not found;
  // the string "1" is looked up as a name.
  const VARIANT* v = nullptr;
  HRESULT hr = follow_references(&index, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR) {
    std::wstring name = bstr_to_wide_string(v->bstrVal);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] && wcscasecmp(list[i]->Name.c_str(), name.c_str()) == 0) return *out = i, S_OK;
  } else {
    int64_t position = -1;
    if (SUCCEEDED(variant_to_int64(v, &position)) && position >= 0 && static_cast<uint64_t>(position) < list.size())
      return *out = static_cast<size_t>(position), S_OK;
  }
  return set_last_error(KELDB_E_NOT_FOUND, kSource, kNotFoundMessage);
}

ParametersObject::ParametersObject(ParameterListRef list)
    : DualObject(IID_IKELDBParameters, L"KELDB.Parameters", kParametersNames, std::size(kParametersNames)),
      list_(std::move(list)) {}

HRESULT ParametersObject::get_Count(int64_t* out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = list_ ? static_cast<int64_t>(list_->size()) : 0;
  return S_OK;
}

HRESULT ParametersObject::get_Item(VARIANT index, IKELDBParameter** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  size_t position = 0;
  HRESULT hr = resolve_parameter_index(*list_, index, &position);
  if (FAILED(hr)) return hr;
  *out = new ParameterObject((*list_)[position]);
  return S_OK;
}

HRESULT ParametersObject::get__NewEnum(IEnumVARIANT** out) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = new ParametersEnumerator(list_, 0);
  return S_OK;
}

HRESULT ParametersObject::Append(IDispatch* object) {
  clear_last_error();
  // Returns E_INVALIDARG without setting a last error.
  if (!object || !list_) return E_INVALIDARG;
  IKELDBParameter* parameter = nullptr;
  if (FAILED(object->QueryInterface(IID_IKELDBParameter, reinterpret_cast<void**>(&parameter))) || !parameter)
    return E_NOINTERFACE;
  HRESULT hr = S_OK;
  // One of this file's own objects adds its shared record itself, so later puts on that object
  // still reach the list; appending the same object twice lists the record twice.
  if (auto* ours = dynamic_cast<ParameterObject*>(parameter)) {
    if (!ours->record())
      hr = E_UNEXPECTED;
    else
      list_->push_back(ours->record());
  } else {
    // Another implementation: read it through its getters, in this order.
    auto p = std::make_shared<DbParameter>();
    // Any getter that fails stops the reading and nothing is appended; the name is freed in every
    // case.
    BSTR name = nullptr;
    hr = parameter->get_Name(&name);
    if (SUCCEEDED(hr)) {
      p->Name = bstr_to_wide_string(name);
      hr = parameter->get_Value(&p->Value);
    }
    if (SUCCEEDED(hr)) hr = parameter->get_Type(&p->Type);
    if (SUCCEEDED(hr)) hr = parameter->get_Direction(&p->Direction);
    if (SUCCEEDED(hr)) hr = parameter->get_Size(&p->Size);
    SysFreeString(name);
    if (SUCCEEDED(hr)) list_->push_back(std::move(p));
  }
  parameter->Release();
  return hr;
}

HRESULT ParametersObject::Delete(VARIANT index) {
  clear_last_error();
  size_t position = 0;
  HRESULT hr = resolve_parameter_index(*list_, index, &position);
  if (FAILED(hr)) return hr;
  // Later entries shift down one position, so stored positions past it then name the next entry.
  list_->erase(list_->begin() + static_cast<ptrdiff_t>(position));
  return S_OK;
}

HRESULT ParametersObject::invoke_member(DISPID id, Call& call) {
  switch (id) {
    case DISPID_NEWENUM: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      IEnumVARIANT* e = nullptr;
      get__NewEnum(&e);
      VariantInit(call.result());
      // The enumerator goes out as VT_UNKNOWN, the form a script's For Each asks for.
      call.result()->vt = VT_UNKNOWN;
      call.result()->punkVal = e;
      return S_OK;
    }
    case 0: {
      if (!call.has(DISPATCH_METHOD | DISPATCH_PROPERTYGET)) return E_INVALIDARG;
      // Item takes exactly one index, a name or a position.
      if (call.count() != 1) return DISP_E_BADPARAMCOUNT;
      if (!call.result()) return E_INVALIDARG;
      IKELDBParameter* parameter = nullptr;
      HRESULT hr = get_Item(*call.arg(0), &parameter);
      if (FAILED(hr)) return call.member(hr);
      set_dispatch(call.result(), static_cast<ParameterObject*>(parameter));
      return S_OK;
    }
    case 1: {
      HRESULT hr = call.check_get();
      if (FAILED(hr)) return hr;
      int64_t count = 0;
      get_Count(&count);
      // The count is reported as a four-byte integer.
      set_i4(call.result(), count);
      return S_OK;
    }
    case 2:
    case 3: {
      // Append and Delete work only as method calls; a property access on them is not a member.
      if (!call.has(DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (call.count() != 1) return DISP_E_BADPARAMCOUNT;
      if (id == 3) return call.member(Delete(*call.arg(0)));
      // A script variable arrives as a reference: the object it holds counts.
      const VARIANT* arg = nullptr;
      // Only a non-null dispatch object can be appended; anything else is a type mismatch.
      if (FAILED(follow_references(call.arg(0), &arg)) || arg->vt != VT_DISPATCH || !arg->pdispVal)
        return DISP_E_TYPEMISMATCH;
      return call.member(Append(arg->pdispVal));
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// Enumerator

ParametersEnumerator::ParametersEnumerator(const ParameterListRef& list, size_t position)
    : EnumeratorBase(position), list_(std::make_shared<ParameterList>(*list)) {}

// Each step wraps the snapshot's entry in a new ParameterObject sharing that record, so edits
// through it reach the command's list.
IDispatch* ParametersEnumerator::item(size_t position) {
  return (new ParameterObject((*list_)[position]))->dispatch();
}

// The copy resumes at the same position and takes its own copy of this enumerator's snapshot, not
// of the command's current list.
EnumeratorBase* ParametersEnumerator::copy() const { return new ParametersEnumerator(list_, position_); }

}  // namespace keldb
