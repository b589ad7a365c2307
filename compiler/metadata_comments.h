// The METADATA comments classic pages carry, such as
// <!--METADATA TYPE="typelib" FILE="C:\Program Files\Common Files\System\ado\msado15.dll"-->:
// directives to the server in the form of an HTML comment, never sent to the
// client. One that names the ADO type library gives the page ADO's
// constants (adOpenStatic, adCmdText, ...), which the script host publishes
// through the ASPGLOBALTLB item.
#pragma once

#include <string>
#include <string_view>

namespace ombrisa {

// Whether the attributes of a METADATA comment (the text between
// "METADATA" and "-->") name the ADO type library: by its file (msado*.dll
// or .tlb), its type library identifier, or its name.
bool metadata_names_ado(std::string_view attributes);

// Takes every METADATA comment out of a literal text (a comment over
// several lines leaves its line breaks, so the text's lines keep their
// origins); true when one of them names the ADO type library.
bool take_metadata_comments(std::string& text);

}  // namespace ombrisa
