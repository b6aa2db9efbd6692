#include "platform/com/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

namespace com {

namespace {

// Entities substituted (XML_PARSE_NOENT), so that their text is the element's text; no
// network; no diagnostics on stderr: a document that does not parse simply has no root.
// XML_PARSE_HUGE stays off, which keeps libxml2's limits on entity amplification, text size and
// nesting depth.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Set by RefuseExternalResource while a Load runs; the parse is on this thread.
thread_local bool external_resource_requested = false;

// Stands in for libxml2's loader during a Load: an external DTD or entity is never read, and
// the request itself marks the document as one whose text would have a part missing.
xmlParserInputPtr RefuseExternalResource(const char*, const char*, xmlParserCtxtPtr) {
  external_resource_requested = true;
  return nullptr;
}

// Puts RefuseExternalResource in place for the lifetime of the object.
class ScopedRefusingLoader {
 public:
  ScopedRefusingLoader() : previous_(xmlGetExternalEntityLoader()) {
    external_resource_requested = false;
    xmlSetExternalEntityLoader(RefuseExternalResource);
  }
  ~ScopedRefusingLoader() { xmlSetExternalEntityLoader(previous_); }
  ScopedRefusingLoader(const ScopedRefusingLoader&) = delete;
  ScopedRefusingLoader& operator=(const ScopedRefusingLoader&) = delete;

 private:
  xmlExternalEntityLoader previous_;
};

// Calls visit(node) for `top` and every node below it in document order until visit returns
// false. Iterative, so that depth costs no stack. Only elements are descended into: an entity
// reference's children belong to the entity declaration, shared by every reference.
template <typename Visit>
void VisitInDocumentOrder(const xmlNode* top, Visit visit) {
  const xmlNode* node = top;
  while (node != nullptr) {
    if (!visit(node)) return;
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) return;
    node = node->next;
  }
}

// True when a reference is left unexpanded anywhere in the tree: an entity that an external
// DTD, which is never read, might have declared.
bool HoldsEntityReference(const xmlNode* root) {
  bool found = false;
  VisitInDocumentOrder(root, [&found](const xmlNode* node) {
    found = node->type == XML_ENTITY_REF_NODE;
    return !found;
  });
  return found;
}

bool IsItem(const xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      return true;
    default:
      return false;
  }
}

// Ignores libxml2's generic error reports; the parse result alone tells what happened.
void IgnoreGenericError(void*, const char*, ...) {}

}  // namespace

bool XmlElement::is_element() const {
  return node_->type == XML_ELEMENT_NODE;
}

std::string XmlElement::tag_name() const {
  if (node_->type != XML_ELEMENT_NODE) return {};
  std::string name;
  if (node_->ns != nullptr && node_->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(node_->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(node_->name);
  return name;
}

std::string XmlElement::text() const {
  std::string text;
  VisitInDocumentOrder(node_, [&text](const xmlNode* node) {
    if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
        node->content != nullptr) {
      text += reinterpret_cast<const char*>(node->content);
    }
    return true;
  });
  return text;
}

XmlElementCollection XmlElement::children() const {
  std::vector<XmlElement> items;
  if (node_->type == XML_ELEMENT_NODE) {
    for (const xmlNode* child = node_->children; child != nullptr; child = child->next) {
      if (IsItem(child)) items.emplace_back(child);
    }
  }
  return XmlElementCollection(std::move(items));
}

std::optional<XmlElement> XmlElementCollection::item(std::string_view name) const {
  std::optional<XmlElement> found;
  for (const XmlElement& candidate : items_) {
    if (!candidate.is_element() || candidate.tag_name() != name) continue;
    if (found) return std::nullopt;  // more than one: a collection, not an element
    found = candidate;
  }
  return found;
}

void XmlDocument::FreeDoc::operator()(_xmlDoc* doc) const {
  xmlFreeDoc(doc);
}

XmlDocument::XmlDocument() {
  xmlInitParser();
}

XmlDocument::~XmlDocument() = default;

HRESULT XmlDocument::Load(std::string_view content) {
  doc_.reset();
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return E_INVALIDARG;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return E_OUTOFMEMORY;
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  xmlDocPtr doc = nullptr;
  bool complete = false;
  {
    const ScopedRefusingLoader refusing_loader;
    doc = xmlCtxtReadMemory(ctxt, content.data(), static_cast<int>(content.size()), nullptr,
                            nullptr, kParseOptions);
    complete = ctxt->wellFormed != 0 && !external_resource_requested;
  }
  xmlFreeParserCtxt(ctxt);
  if (doc != nullptr && complete) complete = !HoldsEntityReference(xmlDocGetRootElement(doc));
  if (doc != nullptr && !complete) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  doc_.reset(doc);
  return S_OK;
}

std::optional<XmlElement> XmlDocument::root() const {
  if (!doc_) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr) return std::nullopt;
  return XmlElement(root);
}

}  // namespace com
