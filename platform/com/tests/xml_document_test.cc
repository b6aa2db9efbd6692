/*
 * Tests XmlDocument and its elements: which nodes the child collection holds, lookup by name, the
 * joined text of an element, and documents that load without a root. A malformed document, one
 * that needs anything from outside, or an entity expansion that grows too large all leave no root.
 * Load returns S_OK in every case here, so the root alone tells success from failure.
 */
#include "platform/com/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tag names of the items of `element`'s child collection, "" for items that are not
// elements.
std::vector<std::string> ItemTags(const com::XmlElement& element) {
  // tag_name is empty for items that are not elements, so text, comments, CDATA and processing
  // instructions show as "".
  std::vector<std::string> tags;
  const com::XmlElementCollection items = element.children();
  for (std::size_t i = 0; i < items.length(); ++i) tags.push_back(items.item(i).tag_name());
  return tags;
}

// Throwing ends the test with a failure instead of dereferencing an empty root. The EXPECT still
// reports what Load returned.
com::XmlElement RootOf(com::XmlDocument& doc, std::string_view xml) {
  EXPECT_EQ(doc.Load(xml), com::S_OK);
  std::optional<com::XmlElement> root = doc.root();
  if (!root) throw std::runtime_error("no root");
  return *root;
}

TEST(XmlDocument, ChildCollectionHoldsEveryItemInDocumentOrder) {
  com::XmlDocument doc;
  const com::XmlElement root =
      RootOf(doc,
             "<anything><SOURCE/>text<!-- note --><x:SOURCE xmlns:x='urn:x'/><![CDATA[c]]>"
             "<?pi data?><source/></anything>");
  EXPECT_EQ(root.tag_name(), "anything");
  // The namespace prefix is kept in the tag name, and "SOURCE" and "source" stay distinct items.
  EXPECT_EQ(ItemTags(root),
            (std::vector<std::string>{"SOURCE", "", "", "x:SOURCE", "", "", "source"}));
  EXPECT_FALSE(root.children().item(1).is_element());
  EXPECT_EQ(root.children().item(1).text(), "text");
}

TEST(XmlDocument, LookupByNameTakesOnlyASingleElement) {
  com::XmlDocument doc;
  const com::XmlElement root =
      RootOf(doc, "<R><NAME>n</NAME><CODE>1</CODE><CODE>2</CODE><name>x</name>NAME</R>");
  const com::XmlElementCollection items = root.children();
  ASSERT_TRUE(items.item("NAME").has_value());
  EXPECT_EQ(items.item("NAME")->text(), "n");
  // The lookup stops at the second CODE and reports nothing. The trailing "NAME" is a text item,
  // which is never matched.
  EXPECT_FALSE(items.item("CODE").has_value()) << "a duplicate counts as missing";
  EXPECT_FALSE(items.item("ID").has_value());
  EXPECT_FALSE(items.item("Name").has_value()) << "names are case-sensitive";
  // Only direct children count.
  const com::XmlElement nested = RootOf(doc, "<R><G><NAME>deep</NAME></G></R>");
  EXPECT_FALSE(nested.children().item("NAME").has_value());
}

TEST(XmlDocument, TextJoinsCharacterDataBelowTheElement) {
  constexpr struct {
    const char* xml;
    const char* text;
  } kCases[] = {
      {"<T>plain</T>", "plain"},
      {"<T>  spaced\n</T>", "  spaced\n"},
      {"<T>a &amp; b &lt;c&gt; &#x20AC; &#65;</T>", "a & b <c> \xE2\x82\xAC A"},
      {"<T>x<![CDATA[<not markup>]]>y</T>", "x<not markup>y"},
      {"<T>one<B>two<C>three</C></B><!-- no -->four<?pi no?></T>", "onetwothreefour"},
      {"<T/>", ""},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><T>\xE9t\xE9</T>", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.xml);
    com::XmlDocument doc;
    EXPECT_EQ(RootOf(doc, c.xml).text(), c.text);
  }
}

TEST(XmlDocument, MalformedContentLeavesNoRoot) {
  // Covers an empty document, unclosed and mismatched tags, two roots, an undefined entity, a
  // duplicate attribute and an invalid byte after a byte-order mark.
  for (const char* xml : {"", "   ", "<R>", "<R></S>", "not xml", "<R/><S/>", "<R>&undefined;</R>",
                          "<R a='1' a='2'/>", "\xEF\xBB\xBF<R>\xFF</R>"}) {
    SCOPED_TRACE(xml);
    com::XmlDocument doc;
    EXPECT_EQ(doc.Load(xml), com::S_OK);
    EXPECT_FALSE(doc.root().has_value());
  }
}

TEST(XmlDocument, LoadReplacesThePreviousDocument) {
  com::XmlDocument doc;
  ASSERT_EQ(RootOf(doc, "<A/>").tag_name(), "A");
  // Load drops the earlier document first, so a failed load leaves no root at all, not the
  // previous one.
  EXPECT_EQ(doc.Load("<broken"), com::S_OK);
  EXPECT_FALSE(doc.root().has_value());
  EXPECT_EQ(RootOf(doc, "<B/>").tag_name(), "B");
}

TEST(XmlDocument, EntitiesTheDocumentDeclaresAreExpanded) {
  com::XmlDocument doc;
  const com::XmlElement root =
      RootOf(doc,
             "<!DOCTYPE R [<!ENTITY product 'Acme'><!ENTITY full '&product; &amp; <B>Sons</B>'>"
             "<!ENTITY picture SYSTEM 'x.gif' NDATA gif>]>"
             "<R><A>[&product;]</A><B>&full;!</B></R>");
  // Internal entities are substituted, including one nested in another. The <B> inside "full"
  // becomes an element whose text still joins into the parent's text.
  EXPECT_EQ(root.children().item("A")->text(), "[Acme]");
  EXPECT_EQ(root.children().item("B")->text(), "Acme & Sons!");
  // A DOCTYPE that names an external DTD is fine as long as nothing needs it.
  EXPECT_EQ(RootOf(doc, "<!DOCTYPE R SYSTEM 'defs.dtd'><R>plain</R>").text(), "plain");
}

TEST(XmlDocument, DocumentNeedingAnythingFromOutsideIsRefused) {
  // Each of these would read a local file or the network, or leave a reference that only an
  // external DTD could fill: the document is refused rather than read with text missing.
  for (const char* xml : {
           "<!DOCTYPE R [<!ENTITY secret SYSTEM 'file:///etc/passwd'>]><R><A>[&secret;]</A></R>",
           "<!DOCTYPE R [<!ENTITY remote SYSTEM 'http://127.0.0.1:9/x'>]><R>&remote;</R>",
           "<!DOCTYPE R [<!ENTITY % outside SYSTEM 'file:///etc/passwd'> %outside;]><R/>",
           "<!DOCTYPE R SYSTEM 'file:///etc/passwd'><R>[&declared_outside;]</R>",
       }) {
    SCOPED_TRACE(xml);
    com::XmlDocument doc;
    EXPECT_EQ(doc.Load(xml), com::S_OK);
    // Whichever way each document is refused, by a request to the loader or by a reference left
    // unexpanded, the outcome is the same: no root.
    EXPECT_FALSE(doc.root().has_value());
  }
  // The loader is put back: a later document with nothing external loads.
  com::XmlDocument doc;
  // The refusing loader is removed when Load ends, and a plain document on a fresh object still
  // loads.
  EXPECT_EQ(RootOf(doc, "<R>again</R>").text(), "again");
}

TEST(XmlDocument, NestedEntityBombIsRefusedQuickly) {
  std::string xml = "<!DOCTYPE R [<!ENTITY e0 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'>";
  // Each level holds ten references to the one below, so e12 stands for ten to the twelfth copies
  // of e0's text. Without XML_PARSE_HUGE, libxml2's amplification limit stops the parse.
  for (int i = 1; i <= 12; ++i) {
    xml += "<!ENTITY e" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) xml += "&e" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  xml += "]><R><T>&e12;</T></R>";
  com::XmlDocument doc;
  EXPECT_EQ(doc.Load(xml), com::S_OK);
  EXPECT_FALSE(doc.root().has_value());
}

}  // namespace
