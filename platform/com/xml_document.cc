#include "platform/com/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

namespace com {

namespace {

// No network, no external DTD, no entity substitution (XML_PARSE_NOENT stays off), and no
// diagnostics on stderr: a document that does not parse simply has no root.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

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
  // Iterative walk in document order. An entity reference's children belong to the entity
  // declaration, shared by every reference, so the walk never descends into them.
  const xmlNode* node = node_;
  while (node != nullptr) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) text += reinterpret_cast<const char*>(node->content);
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != node_ && node->next == nullptr) node = node->parent;
    if (node == node_) break;
    node = node->next;
  }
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
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, content.data(), static_cast<int>(content.size()), nullptr,
                                    nullptr, kParseOptions);
  const bool well_formed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  if (doc != nullptr && !well_formed) {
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
