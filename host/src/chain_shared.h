// What the links of the handler chain share without reaching into each
// other's files: whether a path goes to the page runtime (the path step, the
// server's page test and the page handler ask), and the peer's address as
// text (the request log and the page handler write it).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include "httpserv/httpserv.h"

// Page when the URL path names a routed extension (or, with @none, has no
// extension in its last segment); Other sends it on to the static files.
CHttpPageRoute page_route(const char* url_path);

// The dotted text of an IPv4 address (network byte order), as inet_ntop
// writes it.
void ipv4_text(in_addr address, char (&out)[INET_ADDRSTRLEN]);
