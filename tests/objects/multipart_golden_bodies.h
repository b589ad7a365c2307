// Multipart request bodies with the outcome the parser must give. The unit
// tests check them; the multipart fuzz target is seeded from them.
#pragma once

#include <string_view>
#include <vector>

namespace halv_test {

using namespace std::string_view_literals;

// One table row: a request's method, content type and body, with the error text or the rendered
// parts the parser must produce.
struct MultipartGolden {
  const char* name;
  // Compared without case and ignoring surrounding blanks (" post " parses). Other methods, such
  // as GET, succeed with no parts and no error.
  std::string_view method;
  // The media type is compared without case and must be multipart/form-data; any other type
  // succeeds with no parts. A missing or empty boundary parameter is an error.
  std::string_view content_type;
  // Stored as string_view, and the rows use sv literals so that embedded NUL bytes stay part of
  // the body instead of ending it.
  std::string_view body;
  // The error text, or empty on success.
  std::string_view error;
  // On success: one line per part, "name [file=...] [type=...] data=..."
  // with bytes below 0x20 as \xNN.
  std::string_view parts;
};

// The table is a function-local static, built on the first call and returned by reference, so
// every caller shares one copy.
inline const std::vector<MultipartGolden>& multipart_golden_bodies() {
  // Success rows come first, then the failures. For example, with boundary "bb", the sequences
  // "\r\n--b", "-bb" and a bare-LF "\n--bb" all stay inside the content; only CRLF followed by
  // "--bb" ends the part. Text after "--b--" is ignored even if it contains more delimiters, and a
  // failure in a later part discards the valid part before it.
  static const std::vector<MultipartGolden> table = {
      {"ValidFieldsAndFile", "POST", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
       "Hello\r\n"
       "--XyZ\r\n"
       "content-disposition: FORM-DATA; name=upload; filename=\"a.txt\"\r\n"
       "Content-Type:  text/plain  \r\n\r\n"
       "line1\r\nline2\r\n"
       "--XyZ\r\n"
       "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
       "\r\n"
       "--XyZ--\r\n"sv,
       "",
       "title data=Hello\n"
       "upload file=a.txt type=text/plain data=line1\\x0D\\x0Aline2\n"
       "title data=\n"},
      {"OnlyClosingDelimiter", "POST", "multipart/form-data; boundary=b", "--b--", "", ""},
      {"GetIsNotParsed", "GET", "multipart/form-data; boundary=b", "garbage", "", ""},
      {"OtherMediaTypeIsNotParsed", "POST", "application/x-www-form-urlencoded; boundary=b", "garbage", "", ""},
      {"MethodAndMediaTypeInAnyCase", " post ", " Multipart/Form-Data ; BOUNDARY=b",
       "--b\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--b--", "", "x data=1\n"},
      {"QuotedBoundaryWithSpace", "POST", "multipart/form-data; boundary=\"a b\"",
       "--a b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--a b--", "", "f data=v\n"},
      {"NulInContent", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nab\0cd\r\n--b--"sv, "", "n data=ab\\x00cd\n"},
      {"TextAfterClosingDelimiterIgnored", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nv\r\n--b--\r\nepilogue --b\r\n junk", "", "n data=v\n"},
      {"ClosingDelimiterWithoutCrlf", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nv\r\n--b--tail", "", "n data=v\n"},
      {"EmptyQuotedFileName", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=f; filename=\"\"\r\n\r\nbytes\r\n--b--", "",
       "f file= data=bytes\n"},
      {"RepeatedNamesKeepBodyOrder", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n"
       "--b\r\nContent-Disposition: form-data; name=a\r\n\r\n2\r\n"
       "--b\r\nContent-Disposition: form-data; name=b\r\n\r\n3\r\n--b--",
       "", "a data=1\na data=2\nb data=3\n"},
      {"NearMissesOfTheDelimiterAreContent", "POST", "multipart/form-data; boundary=bb",
       "--bb\r\nContent-Disposition: form-data; name=n\r\n\r\n\r\n--b\r\n-bb\n--bb\r\n--bb--", "",
       "n data=\\x0D\\x0A--b\\x0D\\x0A-bb\\x0A--bb\n"},

      {"MissingBoundary", "POST", "multipart/form-data", "--b--", "multipart/form-data missing boundary", ""},
      {"EmptyBoundary", "POST", "multipart/form-data; boundary=\"\"", "----", "multipart/form-data missing boundary",
       ""},
      {"PreambleBeforeFirstDelimiter", "POST", "multipart/form-data; boundary=b", "\r\n--b--",
       "multipart/form-data invalid starting boundary", ""},
      {"BodyShorterThanDelimiterPlusTwo", "POST", "multipart/form-data; boundary=b", "--b-",
       "multipart/form-data invalid starting boundary", ""},
      {"NoCrlfAfterStartingDelimiter", "POST", "multipart/form-data; boundary=b", "--bX\r\n",
       "multipart/form-data expected CRLF after starting boundary", ""},
      {"MissingHeaderTerminator", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n", "multipart/form-data missing header terminator", ""},
      {"FewerThanFourBytesAfterDelimiterLine", "POST", "multipart/form-data; boundary=b", "--b\r\n\r\n",
       "multipart/form-data missing header terminator", ""},
      {"MissingNextBoundary", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nvalue without end",
       "multipart/form-data missing next boundary", ""},
      {"NoContentDisposition", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Type: text/plain\r\n\r\nv\r\n--b--", "multipart/form-data invalid part headers", ""},
      {"DispositionNotFormData", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: attachment; name=n\r\n\r\nv\r\n--b--",
       "multipart/form-data invalid part headers", ""},
      {"EmptyName", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=\"\"\r\n\r\nv\r\n--b--",
       "multipart/form-data invalid part headers", ""},
      {"FailureAfterValidPartExposesNothing", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=ok\r\n\r\nv\r\n"
       "--b\r\nContent-Disposition: form-data\r\n\r\nv\r\n--b--",
       "multipart/form-data invalid part headers", ""},
      {"DelimiterInsideContentFollowedByText", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nabc\r\n--bmore\r\n--b--",
       "multipart/form-data expected CRLF after boundary", ""},
      {"BodyEndsRightAfterDelimiter", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nv\r\n--b",
       "multipart/form-data expected CRLF after boundary", ""},
      {"BodyEndsOneByteAfterDelimiter", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nv\r\n--b-",
       "multipart/form-data expected CRLF after boundary", ""},
      {"BodyEndsAfterCrlfOfDelimiterLine", "POST", "multipart/form-data; boundary=b",
       "--b\r\nContent-Disposition: form-data; name=n\r\n\r\nv\r\n--b\r\n",
       "multipart/form-data missing header terminator", ""},
  };
  return table;
}

}  // namespace halv_test
