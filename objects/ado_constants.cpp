/*
 * Exposes ADO's enumeration constants to pages as one read-only IDispatch object. GetIDsOfNames
 * turns a name, matched without regard to ASCII case, into a DISPID equal to its row in kConstants
 * plus one. It finds the row through an open-addressed hash table that is built on first use.
 * Invoke turns that DISPID back into the row and returns the value as a Long. The object is a
 * single static instance that keeps no reference count.
 */
#include "objects/ado_constants.h"

#include <array>
#include <cstdint>

#include "kel/late_binding.h"

namespace ombrisa {

namespace {

// One named constant. Several rows share a value, such as adUseClient and adUseClientBatch, which
// are both 3. Only names tell rows apart.
struct AdoConstant {
  const wchar_t* name;
  int32_t value;
};

// By ADO's enumerations, with its values.
constexpr AdoConstant kConstants[] = {
    // CursorTypeEnum
    {L"adOpenUnspecified", -1},
    {L"adOpenForwardOnly", 0},
    {L"adOpenKeyset", 1},
    {L"adOpenDynamic", 2},
    {L"adOpenStatic", 3},
    // CursorOptionEnum
    {L"adHoldRecords", 0x100},
    {L"adMovePrevious", 0x200},
    {L"adAddNew", 0x1000400},
    {L"adDelete", 0x1000800},
    {L"adUpdate", 0x1008000},
    {L"adBookmark", 0x2000},
    {L"adApproxPosition", 0x4000},
    {L"adUpdateBatch", 0x10000},
    {L"adResync", 0x20000},
    {L"adNotify", 0x40000},
    {L"adFind", 0x80000},
    {L"adSeek", 0x400000},
    {L"adIndex", 0x800000},
    // LockTypeEnum
    {L"adLockUnspecified", -1},
    {L"adLockReadOnly", 1},
    {L"adLockPessimistic", 2},
    {L"adLockOptimistic", 3},
    {L"adLockBatchOptimistic", 4},
    // ExecuteOptionEnum
    {L"adOptionUnspecified", -1},
    {L"adAsyncExecute", 0x10},
    {L"adAsyncFetch", 0x20},
    {L"adAsyncFetchNonBlocking", 0x40},
    {L"adExecuteNoRecords", 0x80},
    {L"adExecuteStream", 0x400},
    {L"adExecuteRecord", 0x800},
    // ConnectOptionEnum
    {L"adConnectUnspecified", -1},
    {L"adAsyncConnect", 0x10},
    // ObjectStateEnum
    {L"adStateClosed", 0},
    {L"adStateOpen", 1},
    {L"adStateConnecting", 2},
    {L"adStateExecuting", 4},
    {L"adStateFetching", 8},
    // CursorLocationEnum
    {L"adUseNone", 1},
    {L"adUseServer", 2},
    {L"adUseClient", 3},
    {L"adUseClientBatch", 3},
    // DataTypeEnum
    {L"adEmpty", 0},
    {L"adTinyInt", 16},
    {L"adSmallInt", 2},
    {L"adInteger", 3},
    {L"adBigInt", 20},
    {L"adUnsignedTinyInt", 17},
    {L"adUnsignedSmallInt", 18},
    {L"adUnsignedInt", 19},
    {L"adUnsignedBigInt", 21},
    {L"adSingle", 4},
    {L"adDouble", 5},
    {L"adCurrency", 6},
    {L"adDecimal", 14},
    {L"adNumeric", 131},
    {L"adBoolean", 11},
    {L"adError", 10},
    {L"adUserDefined", 132},
    {L"adVariant", 12},
    {L"adIDispatch", 9},
    {L"adIUnknown", 13},
    {L"adGUID", 72},
    {L"adDate", 7},
    {L"adDBDate", 133},
    {L"adDBTime", 134},
    {L"adDBTimeStamp", 135},
    {L"adBSTR", 8},
    {L"adChar", 129},
    {L"adVarChar", 200},
    {L"adLongVarChar", 201},
    {L"adWChar", 130},
    {L"adVarWChar", 202},
    {L"adLongVarWChar", 203},
    {L"adBinary", 128},
    {L"adVarBinary", 204},
    {L"adLongVarBinary", 205},
    {L"adChapter", 136},
    {L"adFileTime", 64},
    {L"adPropVariant", 138},
    {L"adVarNumeric", 139},
    {L"adArray", 0x2000},
    // FieldAttributeEnum
    {L"adFldUnspecified", -1},
    {L"adFldMayDefer", 0x2},
    {L"adFldUpdatable", 0x4},
    {L"adFldUnknownUpdatable", 0x8},
    {L"adFldFixed", 0x10},
    {L"adFldIsNullable", 0x20},
    {L"adFldMayBeNull", 0x40},
    {L"adFldLong", 0x80},
    {L"adFldRowID", 0x100},
    {L"adFldRowVersion", 0x200},
    {L"adFldCacheDeferred", 0x1000},
    {L"adFldIsChapter", 0x2000},
    {L"adFldNegativeScale", 0x4000},
    {L"adFldKeyColumn", 0x8000},
    // EditModeEnum
    {L"adEditNone", 0},
    {L"adEditInProgress", 1},
    {L"adEditAdd", 2},
    {L"adEditDelete", 4},
    // RecordStatusEnum
    {L"adRecOK", 0},
    {L"adRecNew", 1},
    {L"adRecModified", 2},
    {L"adRecDeleted", 4},
    {L"adRecUnmodified", 8},
    {L"adRecInvalid", 0x10},
    {L"adRecMultipleChanges", 0x40},
    {L"adRecPendingChanges", 0x80},
    {L"adRecCanceled", 0x100},
    {L"adRecCantRelease", 0x400},
    {L"adRecConcurrencyViolation", 0x800},
    {L"adRecIntegrityViolation", 0x1000},
    {L"adRecMaxChangesExceeded", 0x2000},
    {L"adRecObjectOpen", 0x4000},
    {L"adRecOutOfMemory", 0x8000},
    {L"adRecPermissionDenied", 0x10000},
    {L"adRecSchemaViolation", 0x20000},
    {L"adRecDBDeleted", 0x40000},
    // GetRowsOptionEnum, PositionEnum, BookmarkEnum
    {L"adGetRowsRest", -1},
    {L"adPosUnknown", -1},
    {L"adPosBOF", -2},
    {L"adPosEOF", -3},
    {L"adBookmarkCurrent", 0},
    {L"adBookmarkFirst", 1},
    {L"adBookmarkLast", 2},
    // MarshalOptionsEnum, AffectEnum, ResyncEnum, CompareEnum
    {L"adMarshalAll", 0},
    {L"adMarshalModifiedOnly", 1},
    {L"adAffectCurrent", 1},
    {L"adAffectGroup", 2},
    {L"adAffectAll", 3},
    {L"adAffectAllChapters", 4},
    {L"adResyncUnderlyingValues", 1},
    {L"adResyncAllValues", 2},
    {L"adCompareLessThan", 0},
    {L"adCompareEqual", 1},
    {L"adCompareGreaterThan", 2},
    {L"adCompareNotEqual", 3},
    {L"adCompareNotComparable", 4},
    // FilterGroupEnum, SearchDirectionEnum, SeekEnum, PersistFormatEnum, StringFormatEnum
    {L"adFilterNone", 0},
    {L"adFilterPendingRecords", 1},
    {L"adFilterAffectedRecords", 2},
    {L"adFilterFetchedRecords", 3},
    {L"adFilterConflictingRecords", 5},
    {L"adSearchForward", 1},
    {L"adSearchBackward", -1},
    {L"adSeekFirstEQ", 1},
    {L"adSeekLastEQ", 2},
    {L"adSeekAfterEQ", 4},
    {L"adSeekAfter", 8},
    {L"adSeekBeforeEQ", 0x10},
    {L"adSeekBefore", 0x20},
    {L"adPersistADTG", 0},
    {L"adPersistXML", 1},
    {L"adClipString", 2},
    // ConnectPromptEnum, ConnectModeEnum
    {L"adPromptAlways", 1},
    {L"adPromptComplete", 2},
    {L"adPromptCompleteRequired", 3},
    {L"adPromptNever", 4},
    {L"adModeUnknown", 0},
    {L"adModeRead", 1},
    {L"adModeWrite", 2},
    {L"adModeReadWrite", 3},
    {L"adModeShareDenyRead", 4},
    {L"adModeShareDenyWrite", 8},
    {L"adModeShareExclusive", 0xC},
    {L"adModeShareDenyNone", 0x10},
    {L"adModeRecursive", 0x400000},
    // IsolationLevelEnum, XactAttributeEnum
    {L"adXactUnspecified", -1},
    {L"adXactChaos", 0x10},
    {L"adXactReadUncommitted", 0x100},
    {L"adXactBrowse", 0x100},
    {L"adXactCursorStability", 0x1000},
    {L"adXactReadCommitted", 0x1000},
    {L"adXactRepeatableRead", 0x10000},
    {L"adXactSerializable", 0x100000},
    {L"adXactIsolated", 0x100000},
    {L"adXactCommitRetaining", 0x20000},
    {L"adXactAbortRetaining", 0x40000},
    // PropertyAttributesEnum
    {L"adPropNotSupported", 0},
    {L"adPropRequired", 1},
    {L"adPropOptional", 2},
    {L"adPropRead", 0x200},
    {L"adPropWrite", 0x400},
    // ErrorValueEnum
    {L"adErrProviderFailed", 3000},
    {L"adErrInvalidArgument", 3001},
    {L"adErrOpeningFile", 3002},
    {L"adErrReadFile", 3003},
    {L"adErrWriteFile", 3004},
    {L"adErrNoCurrentRecord", 3021},
    {L"adErrIllegalOperation", 3219},
    {L"adErrCantChangeProvider", 3220},
    {L"adErrInTransaction", 3246},
    {L"adErrFeatureNotAvailable", 3251},
    {L"adErrItemNotFound", 3265},
    {L"adErrObjectInCollection", 3367},
    {L"adErrObjectNotSet", 3420},
    {L"adErrDataConversion", 3421},
    {L"adErrObjectClosed", 3704},
    {L"adErrObjectOpen", 3705},
    {L"adErrProviderNotFound", 3706},
    {L"adErrBoundToCommand", 3707},
    {L"adErrInvalidParamInfo", 3708},
    {L"adErrInvalidConnection", 3709},
    {L"adErrNotReentrant", 3710},
    {L"adErrStillExecuting", 3711},
    {L"adErrOperationCancelled", 3712},
    {L"adErrStillConnecting", 3713},
    {L"adErrInvalidTransaction", 3714},
    {L"adErrUnsafeOperation", 3716},
    // ParameterAttributesEnum, ParameterDirectionEnum
    {L"adParamSigned", 0x10},
    {L"adParamNullable", 0x40},
    {L"adParamLong", 0x80},
    {L"adParamUnknown", 0},
    {L"adParamInput", 1},
    {L"adParamOutput", 2},
    {L"adParamInputOutput", 3},
    {L"adParamReturnValue", 4},
    // CommandTypeEnum
    {L"adCmdUnknown", 8},
    {L"adCmdText", 1},
    {L"adCmdTable", 2},
    {L"adCmdStoredProc", 4},
    {L"adCmdFile", 0x100},
    {L"adCmdTableDirect", 0x200},
    {L"adCmdUnspecified", -1},
    // EventStatusEnum
    {L"adStatusOK", 1},
    {L"adStatusErrorsOccurred", 2},
    {L"adStatusCantDeny", 3},
    {L"adStatusCancel", 4},
    {L"adStatusUnwantedEvent", 5},
    // StreamTypeEnum, LineSeparatorEnum, StreamOpenOptionsEnum, StreamWriteEnum, SaveOptionsEnum, StreamReadEnum
    {L"adTypeBinary", 1},
    {L"adTypeText", 2},
    {L"adLF", 10},
    {L"adCR", 13},
    {L"adCRLF", -1},
    {L"adOpenStreamUnspecified", -1},
    {L"adOpenStreamAsync", 1},
    {L"adOpenStreamFromRecord", 4},
    {L"adWriteChar", 0},
    {L"adWriteLine", 1},
    {L"adSaveCreateNotExist", 1},
    {L"adSaveCreateOverWrite", 2},
    {L"adReadAll", -1},
    {L"adReadLine", -2},
};

// The constants by name, without regard to ASCII case: an open-addressed
// table of their positions plus one, by a hash of the folded name. A page
// that uses a constant asks for it by name each time it runs, so the
// lookup makes no copy of the name.
constexpr size_t kSlots = 1024;  // a power of two, well above the constants' count
// With fewer rows than half the slots, the table always keeps empty slots, so every probe loop
// ends. The positions plus one also fit the uint16_t slots.
static_assert(std::size(kConstants) < kSlots / 2);

// FNV-1a over the name's wide characters, with A to Z folded to lower case, so "ADOPENSTATIC" and
// "adOpenStatic" hash alike. Characters outside A to Z are hashed unchanged.
size_t folded_hash(const wchar_t* name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const wchar_t* p = name; *p; ++p) {
    const wchar_t c = (*p >= L'A' && *p <= L'Z') ? static_cast<wchar_t>(*p + 32) : *p;
    h = (h ^ static_cast<uint32_t>(c)) * 16777619u;
  }
  // kSlots is a power of two, so masking with 1023 keeps the hash's low ten bits as the slot.
  return h & (kSlots - 1);
}

// Built once on the first call; C++ initializes a function-local static only once, even when first
// calls overlap. A zero slot marks an empty slot, which is why rows are stored as their position
// plus one.
const std::array<uint16_t, kSlots>& slots() {
  static const std::array<uint16_t, kSlots> table = [] {
    std::array<uint16_t, kSlots> built{};
    for (size_t i = 0; i < std::size(kConstants); ++i) {
      size_t at = folded_hash(kConstants[i].name);
      while (built[at]) at = (at + 1) & (kSlots - 1);
      built[at] = static_cast<uint16_t>(i + 1);
    }
    return built;
  }();
  return table;
}

// The constant's DISPID (its position plus one), DISPID_UNKNOWN when none.
DISPID constant_id(const wchar_t* name) {
  const std::array<uint16_t, kSlots>& table = slots();
  // The probe walks from the home slot until it reaches an empty slot. Reaching one means the name
  // is not a constant.
  for (size_t at = folded_hash(name); table[at]; at = (at + 1) & (kSlots - 1))
    if (kel::same_member_name(name, kConstants[table[at] - 1].name)) return table[at];
  return DISPID_UNKNOWN;
}

// A process-wide constant object: reference counting is stubbed out and no type information is
// offered.
class AdoConstants final : public IDispatch {
public:
  // *ppv is cleared before the interface check, so a refused interface leaves the caller with
  // null.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // Always 1: the object is static, so Release never frees it and callers may release it freely.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Each name is resolved on its own, including names after the first. A null or unknown name gets
  // DISPID_UNKNOWN and makes the call return DISP_E_UNKNOWNNAME, while the other slots are still
  // filled.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = names[i] ? constant_id(names[i]) : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Valid DISPIDs run from 1 to the number of rows, matching what constant_id hands out. Zero
    // and negatives, DISPID_UNKNOWN among them, fail here.
    if (id < 1 || static_cast<size_t>(id) > std::size(kConstants)) return DISP_E_MEMBERNOTFOUND;
    if (kel::is_put(flags)) return DISP_E_MEMBERNOTFOUND;  // constants are read only
    // A constant takes no arguments, so any argument count other than zero is refused.
    if (kel::arg_count(params) != 0) return DISP_E_BADPARAMCOUNT;
    // With nowhere to put the value, the read still succeeds and writes nothing.
    if (!result) return S_OK;
    VariantInit(result);
    result->vt = VT_I4;  // a Long, as the type library types them
    // For example, DISPID 2 reads row 1, adOpenForwardOnly, and returns 0.
    result->llVal = kConstants[id - 1].value;
    return S_OK;
  }
};

}  // namespace

// Every caller gets the same object, and it lives until the process ends.
IDispatch* ado_constants() {
  static AdoConstants constants;
  return &constants;
}

}  // namespace ombrisa
