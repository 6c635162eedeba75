/*
 * Loads XML text through the COM document class and reads it back through the node interfaces:
 * names, values, child lists, attributes and text. Each test gets a new document in an initialised
 * apartment, and small helpers turn the out-parameter calls into plain return values. The later
 * tests cover text that must be refused, entities that must stay unread, and nodes held longer
 * than the document they came from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "win/msxml.h"
#include "zrt/com.h"
#include "zrt/testing/temp_root.h"

namespace {

using zrt::com::Bstr;
using zrt::com::Ref;

class XmlDom : public ::testing::Test {
 protected:
  // The apartment must be open before the document can be made. If an assertion fails here the
  // test body is skipped, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, doc_.put_void()),
              S_OK);
  }
  void TearDown() override {
    // Released while the apartment is still open. A test that has already reset `doc_` does no
    // harm, as resetting a null Ref does nothing.
    doc_.reset();
    CoUninitialize();
  }

  bool Load(std::u16string_view text) {
    Bstr xml(text);
    // Starts as true, so a failed load is noticed only if loadXML really writes the flag. The
    // result and the flag must also agree.
    VARIANT_BOOL ok = VARIANT_TRUE;
    const HRESULT hr = doc_->loadXML(xml.get(), &ok);
    EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE);
    return ok == VARIANT_TRUE;
  }
  // Empty when no document is loaded, since get_documentElement then leaves null.
  Ref<IXMLDOMElement> Root() {
    Ref<IXMLDOMElement> root;
    doc_->get_documentElement(root.put());
    return root;
  }
  static std::u16string Name(IXMLDOMNode* n) {
    Bstr s;
    n->get_nodeName(s.put());
    return std::u16string(s.view());
  }
  static std::u16string Text(IXMLDOMNode* n) {
    Bstr s;
    n->get_text(s.put());
    return std::u16string(s.view());
  }
  static DOMNodeType Type(IXMLDOMNode* n) {
    DOMNodeType t = NODE_INVALID;
    n->get_nodeType(&t);
    return t;
  }
  static long Length(IXMLDOMNodeList* l) {
    // Stays -1 if the call fails, which no real length can equal.
    long n = -1;
    l->get_length(&n);
    return n;
  }
  // Counts the nodes that get_childNodes lists, so blank text takes up no index. The list goes on
  // return, but the item keeps the tree alive by itself.
  static Ref<IXMLDOMNode> Child(IXMLDOMNode* n, long i) {
    Ref<IXMLDOMNodeList> list;
    n->get_childNodes(list.put());
    Ref<IXMLDOMNode> item;
    if (list) list->get_item(i, item.put());
    return item;
  }

  Ref<IXMLDOMDocument> doc_;
};

TEST_F(XmlDom, ElementsTheirChildrenAndKinds) {
  ASSERT_TRUE(Load(u"<?xml version=\"1.0\"?>\n<bidi:Notification xmlns:bidi=\"http://example.com/bidi\">\n"
                   u"  <Schema name=\"a\"><BIDI_INT>256</BIDI_INT></Schema>\n  <!-- note -->\n"
                   u"  <Schema name=\"b\"/>\n</bidi:Notification>"));
  auto root = Root();
  ASSERT_TRUE(root);
  EXPECT_EQ(Name(root.get()), u"bidi:Notification");
  EXPECT_EQ(Type(root.get()), NODE_ELEMENT);
  // Needs no VariantInit, because get_nodeValue resets it before storing anything.
  VARIANT v;
  EXPECT_EQ(root->get_nodeValue(&v), S_FALSE);
  EXPECT_EQ(v.vt, VT_NULL);

  // Blank text between elements is not a child.
  Ref<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.put()), S_OK);
  // Two Schema elements and the comment between them; the line breaks and indentation around them
  // are left out.
  ASSERT_EQ(Length(children.get()), 3);
  Ref<IXMLDOMNode> first, comment, last, none;
  children->get_item(0, first.put());
  children->get_item(1, comment.put());
  children->get_item(2, last.put());
  EXPECT_EQ(children->get_item(3, none.put()), S_FALSE);
  EXPECT_FALSE(none);
  EXPECT_EQ(children->get_item(-1, none.put()), S_FALSE);
  EXPECT_EQ(Name(first.get()), u"Schema");
  EXPECT_EQ(Type(comment.get()), NODE_COMMENT);
  EXPECT_EQ(Name(comment.get()), u"#comment");
  // The comment holds " note ", and get_text trims the outer spaces.
  EXPECT_EQ(Text(comment.get()), u"note");

  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(first->hasChildNodes(&has), S_OK);
  EXPECT_EQ(has, VARIANT_TRUE);
  // `<Schema name="b"/>` has an attribute, which does not count as a child.
  EXPECT_EQ(last->hasChildNodes(&has), S_FALSE);
  EXPECT_EQ(has, VARIANT_FALSE);

  auto value = Child(first.get(), 0);
  ASSERT_TRUE(value);
  EXPECT_EQ(Name(value.get()), u"BIDI_INT");
  EXPECT_EQ(Text(value.get()), u"256");
  auto number = Child(value.get(), 0);
  ASSERT_TRUE(number);
  EXPECT_EQ(Type(number.get()), NODE_TEXT);
  EXPECT_EQ(Name(number.get()), u"#text");
  ASSERT_EQ(number->get_nodeValue(&v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"256");
  VariantClear(&v);

  // An element is an element; a text node is not.
  Ref<IXMLDOMElement> element;
  EXPECT_EQ(first->QueryInterface(IID_IXMLDOMElement, element.put_void()), S_OK);
  // put_void first releases the element held from the line above, and the refusal then leaves
  // `element` null.
  EXPECT_EQ(number->QueryInterface(IID_IXMLDOMElement, element.put_void()), E_NOINTERFACE);

  // The document itself.
  EXPECT_EQ(Name(doc_.get()), u"#document");
  EXPECT_EQ(Type(doc_.get()), NODE_DOCUMENT);
}

TEST_F(XmlDom, AttributesByIndex) {
  // Three attributes are expected on `property`. The last one has spaces inside its quotes, which
  // must survive in both get_nodeValue and get_text.
  ASSERT_TRUE(Load(u"<r xmlns:p=\"urn:p\"><property name=\"Printer\" p:oid=\"1.3.6\" refreshInterval=' 30 '/></r>"));
  auto property = Child(Root().get(), 0);
  ASSERT_TRUE(property);
  Ref<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(property->get_attributes(attributes.put()), S_OK);
  long n = 0;
  attributes->get_length(&n);
  ASSERT_EQ(n, 3);
  const std::pair<std::u16string, std::u16string> want[] = {
      {u"name", u"Printer"}, {u"p:oid", u"1.3.6"}, {u"refreshInterval", u" 30 "}};
  for (long i = 0; i < n; ++i) {
    Ref<IXMLDOMNode> a;
    ASSERT_EQ(attributes->get_item(i, a.put()), S_OK);
    EXPECT_EQ(Type(a.get()), NODE_ATTRIBUTE);
    EXPECT_EQ(Name(a.get()), want[i].first);
    VARIANT v;
    ASSERT_EQ(a->get_nodeValue(&v), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), want[i].second);
    VariantClear(&v);
    EXPECT_EQ(Text(a.get()), want[i].second);
  }
  Ref<IXMLDOMNode> beyond;
  EXPECT_EQ(attributes->get_item(3, beyond.put()), S_FALSE);
  // Only elements have attributes.
  EXPECT_EQ(doc_->get_attributes(attributes.put()), S_FALSE);
  EXPECT_FALSE(attributes);
}

TEST_F(XmlDom, MixedTextAndCharacterReferences) {
  ASSERT_TRUE(Load(u"<a>\n  one <b>two <![CDATA[<three>]]></b> four&amp;&#x35;  \n</a>"));
  auto root = Root();
  // The pieces are "one ", "two ", "<three>" and " four&5", and only the white space at the two
  // ends of the joined text is trimmed.
  EXPECT_EQ(Text(root.get()), u"one two <three> four&5");
  Ref<IXMLDOMNodeList> children;
  root->get_childNodes(children.put());
  // Text, b, text. The two character references in the last part do not split it into more nodes.
  ASSERT_EQ(Length(children.get()), 3);
  Ref<IXMLDOMNode> b;
  children->get_item(1, b.put());
  EXPECT_EQ(Text(b.get()), u"two <three>");
  EXPECT_EQ(Type(Child(b.get(), 1).get()), NODE_CDATA_SECTION);
}

TEST_F(XmlDom, Utf16NamesAndValues) {
  // Whatever its declaration says, the text is taken as the characters given.
  ASSERT_TRUE(Load(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Gr\u00fc\u00dfe \u00e9t\u00e9=\"\u65e5\u672c\">"
                   u"\U0001F5A8 \u0394</Gr\u00fc\u00dfe>"));
  auto root = Root();
  EXPECT_EQ(Name(root.get()), u"Gr\u00fc\u00dfe");
  EXPECT_EQ(Text(root.get()), u"\U0001F5A8 \u0394");
  Ref<IXMLDOMNamedNodeMap> attributes;
  root->get_attributes(attributes.put());
  Ref<IXMLDOMNode> a;
  attributes->get_item(0, a.put());
  EXPECT_EQ(Name(a.get()), u"\u00e9t\u00e9");
  EXPECT_EQ(Text(a.get()), u"\u65e5\u672c");
}

TEST_F(XmlDom, WhatDoesNotLoadLeavesNoDocument) {
  std::u16string deep;
  // Exactly kXmlMaxDepth nested elements, which still loads; the extra `<top>` around them below
  // makes one too many.
  for (int i = 0; i < kXmlMaxDepth; ++i) deep += u"<e>";
  for (int i = 0; i < kXmlMaxDepth; ++i) deep += u"</e>";
  ASSERT_TRUE(Load(deep));  // at the limit
  std::u16string deeper = u"<top>" + deep + u"</top>";
  std::u16string far_too_deep;
  for (int i = 0; i < 5000; ++i) far_too_deep += u"<e>";

  const std::u16string bad[] = {
      u"",
      u"no markup",
      u"<a><b></a>",
      u"<a>one</a><b>two</b>",
      u"<a x=\"1\" x=\"2\"/>",
      u"<bidi:Schema/>",  // a prefix without its namespace
      u"<a>&undeclared;</a>",
      u"<a>\u0001</a>",
      deeper,
      far_too_deep,
  };
  for (const auto& text : bad) {
    // A good document goes in first, so the checks after the failed load show that it was dropped
    // and not kept.
    ASSERT_TRUE(Load(u"<ok/>"));
    EXPECT_FALSE(Load(text)) << text.size();
    EXPECT_FALSE(Root()) << text.size();
    Ref<IXMLDOMNodeList> children;
    // A document without a tree still answers, with S_OK and an empty list.
    ASSERT_EQ(doc_->get_childNodes(children.put()), S_OK);
    EXPECT_EQ(Length(children.get()), 0);
  }
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc_->loadXML(nullptr, &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(XmlDom, EntitiesAreNeverLoadedOrExpanded) {
  const auto dir = zrt::testing::make_temp_dir();
  const auto secret = dir / "secret.txt";
  std::ofstream(secret) << "SECRET";
  const std::string url = "file://" + secret.string();
  // The URL is widened character by character, which is right only for ASCII paths.
  const std::u16string external = u"<!DOCTYPE a [<!ENTITY x SYSTEM \"" + std::u16string(url.begin(), url.end()) +
                                  u"\">]><a>[&x;]</a>";
  // l1 stands for eight copies of l0, so an expansion would put "ha" into the text and into the
  // attribute `v`.
  const std::u16string internal =
      u"<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">]><a v=\"&l1;\">[&l1;]</a>";
  for (const auto& text : {external, internal}) {
    if (!Load(text)) continue;  // refusing the document is as good
    auto root = Root();
    ASSERT_TRUE(root);
    // The references stay in the tree as nodes of their own and add no text, so only the brackets
    // remain.
    EXPECT_EQ(Text(root.get()), u"[]");
    Ref<IXMLDOMNamedNodeMap> attributes;
    root->get_attributes(attributes.put());
    long n = 0;
    if (attributes) attributes->get_length(&n);
    // Only the internal case has an attribute to look at; for the external one the count is 0 and
    // the loop is skipped.
    for (long i = 0; i < n; ++i) {
      Ref<IXMLDOMNode> a;
      attributes->get_item(i, a.put());
      EXPECT_EQ(Text(a.get()).find(u"ha"), std::u16string::npos);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST_F(XmlDom, NodesOutliveTheirDocument) {
  ASSERT_TRUE(Load(u"<a><b>kept</b></a>"));
  // The root and the child list are released at the end of this statement, so `b` is the only node
  // still sharing the first tree.
  auto b = Child(Root().get(), 0);
  ASSERT_TRUE(Load(u"<other/>"));  // the first tree stays while its node is held
  doc_.reset();
  // By now the document has switched trees and gone, so this read rests on the share of the tree
  // that `b` holds.
  EXPECT_EQ(Text(b.get()), u"kept");
}

}  // namespace
