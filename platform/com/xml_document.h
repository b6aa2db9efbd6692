// The XML document object the loader reads its definition file through: a parsed document,
// its elements, their child collections, tag names and texts. Backed by libxml2: entities the
// document declares itself are expanded within libxml2's own limits against amplification;
// nothing is ever fetched from outside (no network, no external DTD or entity). One thread per
// document, and no other thread of the process parsing with libxml2 during a Load.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_error.h"

struct _xmlDoc;
struct _xmlNode;

namespace com {

class XmlElementCollection;

// One item of a child collection: an element, or a text, CDATA, comment or processing
// instruction item of its parent. A view into its document: valid while the document lives.
class XmlElement {
 public:
  explicit XmlElement(const _xmlNode* node) : node_(node) {}

  bool is_element() const;
  // The qualified name ("NAME", "x:NAME") of an element; empty for every other item.
  std::string tag_name() const;
  // The character data of the item and everything below it, in document order, with the
  // document's own entities expanded.
  std::string text() const;
  XmlElementCollection children() const;

 private:
  const _xmlNode* node_;
};

// The items directly below an element, in document order.
class XmlElementCollection {
 public:
  explicit XmlElementCollection(std::vector<XmlElement> items) : items_(std::move(items)) {}

  std::size_t length() const { return items_.size(); }
  // Precondition: index < length().
  const XmlElement& item(std::size_t index) const { return items_[index]; }
  // The element child named `name` (exact, case-sensitive) when there is exactly one; none when
  // there is none or more than one.
  std::optional<XmlElement> item(std::string_view name) const;

 private:
  std::vector<XmlElement> items_;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Parses `content`, replacing what was loaded before. Content that is not a well-formed
  // document leaves the document without a root; that is not a failure of Load. So does a
  // document whose text would need anything from outside it (an external entity, or an entity
  // that only an external DTD could declare): its text is never read with a part left out.
  // Fails with E_INVALIDARG for content the parser cannot take in one piece (2 GiB or more) and
  // with E_OUTOFMEMORY when no parser can be had.
  HRESULT Load(std::string_view content);

  // The root element; none before a successful parse.
  std::optional<XmlElement> root() const;

 private:
  struct FreeDoc {
    void operator()(_xmlDoc* doc) const;
  };
  std::unique_ptr<_xmlDoc, FreeDoc> doc_;
};

}  // namespace com
