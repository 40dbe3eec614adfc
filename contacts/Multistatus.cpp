/*
 * Reads a WebDAV multistatus answer into a list of plain responses and an optional sync token,
 * using libxml2 loaded on first use. The parser checks size, well-formedness, document type and
 * root element in turn and throws at the first that fails. It then walks the root's children, and
 * small helpers match elements by namespace and gather their text. Properties count only from
 * groups whose own status is a success. Unknown elements are skipped.
 */
#include "contacts/Multistatus.h"

#include "platform/dos/DosEntry.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifndef RINGTRAK_XML_LIBRARY
#error "RINGTRAK_XML_LIBRARY names the shared library by its path"
#endif

namespace {

// libxml2, loaded the first time a server's answer is read: a program
// without a CardDAV source never maps it.
struct Xml {
    decltype(&::xmlReadMemory) readMemory = nullptr;
    decltype(&::xmlFreeDoc) freeDoc = nullptr;
    decltype(&::xmlDocGetRootElement) docGetRootElement = nullptr;
    std::string why;
};

Xml load() {
    Xml xml;
    xml.why = dosLoadLibrary(RINGTRAK_XML_LIBRARY, "the XML library", [&](HMODULE module) {
        return DosBindEntry(module, "xmlReadMemory", xml.readMemory) &&
               DosBindEntry(module, "xmlFreeDoc", xml.freeDoc) &&
               DosBindEntry(module, "xmlDocGetRootElement", xml.docGetRootElement);
    });
    return xml;
}

// Loaded once for the whole process and never unloaded; any thread.
const Xml& xml() {
    // A failed load is kept like a good one, so each later call throws the same reason without
    // trying again.
    static const Xml loaded = load();
    if (!loaded.why.empty()) {
        throw MultistatusError(loaded.why);
    }
    return loaded;
}

constexpr const char* DAV = "DAV:";
constexpr const char* CARDDAV = "urn:ietf:params:xml:ns:carddav";
constexpr const char* CALSERVER = "http://calendarserver.org/ns/";

// Compares the namespace's URI, not its prefix, which each server chooses freely: d:href and
// D:href are the same element when both prefixes stand for "DAV:".
bool is(const xmlNode* node, const char* ns, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only and returns the first match, or null.
const xmlNode* child(const xmlNode* node, const char* ns, const char* name) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (is(c, ns, name)) {
            return c;
        }
    }
    return nullptr;
}

// A null node gives an empty text, so callers can pass child()'s result straight in. Pieces split
// between plain text and CDATA are joined; text inside nested elements is left out.
std::string textOf(const xmlNode* node) {
    std::string text;
    if (!node) {
        return text;
    }
    for (const xmlNode* c = node->children; c; c = c->next) {
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            text += reinterpret_cast<const char*>(c->content);
        }
    }
    return text;
}

std::string trimmed(std::string s) {
    const char* space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// "HTTP/1.1 404 Not Found" -> 404; 0 for anything else.
int statusCode(const std::string& line) {
    const auto space = line.find(' ');
    // Three characters must follow the first space. In "HTTP/1.1 404" the space is at 8 and the
    // size is 12, so it passes; "HTTP/1.1 40" has size 11 and gives 0.
    if (space == std::string::npos || space + 4 > line.size()) {
        return 0;
    }
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

std::string hrefIn(const xmlNode* prop) {
    if (!prop) {
        return {};
    }
    return trimmed(textOf(child(prop, DAV, "href")));
}

// Sets only the fields whose elements are present and leaves the rest alone, so several property
// groups of one response add up.
void readProps(const xmlNode* prop, DavResponse& response) {
    for (const xmlNode* p = prop->children; p; p = p->next) {
        if (is(p, DAV, "getetag")) {
            response.etag = trimmed(textOf(p));
        } else if (is(p, CALSERVER, "getctag")) {
            response.ctag = trimmed(textOf(p));
        } else if (is(p, DAV, "displayname")) {
            response.displayName = trimmed(textOf(p));
        } else if (is(p, CARDDAV, "address-data")) {
            // Not trimmed, unlike the other texts: the contact data is handed on with its white
            // space and line ends as the server sent them.
            response.addressData = textOf(p);
        } else if (is(p, DAV, "current-user-principal")) {
            response.principal = hrefIn(p);
        } else if (is(p, CARDDAV, "addressbook-home-set")) {
            response.homeSet = hrefIn(p);
        } else if (is(p, DAV, "resourcetype")) {
            // An address book carries both marks inside resourcetype, a plain folder just the
            // first, which is how the two are told apart.
            response.isCollection = child(p, DAV, "collection") != nullptr;
            response.isAddressBook = child(p, CARDDAV, "addressbook") != nullptr;
        }
    }
}

struct DocFree {
    // A document exists only after the library loaded, so xml() cannot throw during this clean-up.
    void operator()(xmlDoc* doc) const { xml().freeDoc(doc); }
};

} // namespace

Multistatus parseMultistatus(std::string_view body) {
    // readMemory takes the length as an int; a larger size would not survive the cast below.
    if (body.size() > static_cast<size_t>(INT32_MAX)) {
        throw MultistatusError("answer too large");
    }
    // No network, no entity substitution, no huge-document relaxation:
    // libxml2's own bounds on depth and text stay in force.
    std::unique_ptr<xmlDoc, DocFree> doc(
        xml().readMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        throw MultistatusError("the server's answer is not XML");
    }
    // Entities are not substituted, so a reference to one declared here would stay a node that
    // textOf passes over, and a value would silently lose part of its text. Such an answer is
    // refused whole.
    if (doc->intSubset || doc->extSubset) {
        throw MultistatusError("the server's answer declares a document type");
    }
    const xmlNode* root = xml().docGetRootElement(doc.get());
    if (!root || !is(root, DAV, "multistatus")) {
        throw MultistatusError("the server's answer is no WebDAV multistatus");
    }
    Multistatus result;
    for (const xmlNode* r = root->children; r; r = r->next) {
        // The token stands beside the responses, directly under the root, not inside one of them.
        if (is(r, DAV, "sync-token")) {
            result.syncToken = trimmed(textOf(r));
            continue;
        }
        if (!is(r, DAV, "response")) {
            continue;
        }
        DavResponse response;
        for (const xmlNode* c = r->children; c; c = c->next) {
            if (is(c, DAV, "href") && response.href.empty()) {
                response.href = trimmed(textOf(c));
            } else if (is(c, DAV, "status")) {
                // This status speaks for the whole resource, for instance 404 for a member that is
                // gone, as opposed to the one inside each propstat.
                response.status = statusCode(trimmed(textOf(c)));
            } else if (is(c, DAV, "propstat")) {
                // A server answers with one group per outcome, such as 200 with getetag and 404
                // with an empty address-data. Reading only 2xx groups keeps that empty element
                // from overwriting a real value. A missing or unreadable status gives 0 and the
                // group is skipped.
                const int code = statusCode(trimmed(textOf(child(c, DAV, "status"))));
                const xmlNode* prop = child(c, DAV, "prop");
                if (code >= 200 && code < 300 && prop) {
                    readProps(prop, response);
                }
            }
        }
        // Without an href nothing tells which resource the response is about, so it is dropped.
        if (!response.href.empty()) {
            result.responses.push_back(std::move(response));
        }
    }
    return result;
}
