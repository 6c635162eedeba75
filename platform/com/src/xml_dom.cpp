// DOMDocument30 over libxml2's document tree.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "win/msxml.h"
#include "zrt/com.h"
#include "zrt/text.h"

namespace {

using zrt::com::Unknown;

// No resource outside the text is ever read, whatever the document names.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The entity loader is one setting for the whole process, so it is installed once, ahead of the
// first parse, and also governs other users of libxml2 in the process.
void init_libxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuse_external_entity);
  });
}

// Owns the libxml2 document. Copying is off because two owners would free it twice.
struct DocumentTree {
  explicit DocumentTree(xmlDocPtr d) : doc(d) {}
  ~DocumentTree() { xmlFreeDoc(doc); }
  DocumentTree(const DocumentTree&) = delete;
  DocumentTree& operator=(const DocumentTree&) = delete;
  xmlDocPtr doc;
};
// Nodes keep their tree alive after the document object has let it go.
using Tree = std::shared_ptr<DocumentTree>;

std::u16string from_xml(const xmlChar* text) {
  return text ? zrt::to_utf16(reinterpret_cast<const char*>(text)) : std::u16string();
}

// An empty text still gives an allocated BSTR of length zero, so a null result here means that the
// allocation failed.
HRESULT out_text(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Null and empty text count as blank. Only the four XML white space characters do, so a no-break
// space keeps its text node in the list.
bool is_blank(const xmlChar* text) {
  for (; text && *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

bool is_text_kind(xmlElementType t) { return t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE; }

// The nodes a child list shows: blank text is dropped, and entity references
// are never expanded.
bool listed(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
    case XML_DTD_NODE: return true;
    case XML_TEXT_NODE: return !is_blank(n->content);
    default: return false;
  }
}

// Takes elements and attributes, whose libxml2 structs agree in layout up to and including `ns`.
// Prefix `bidi` and name `Schema` give `bidi:Schema`.
std::u16string qualified_name(xmlNodePtr n) {
  std::u16string name;
  if (n->ns && n->ns->prefix) name = from_xml(n->ns->prefix) + u':';
  return name + from_xml(n->name);
}

// Text and CDATA below `n`, in document order; the walk goes no deeper than
// the tree, whose depth the load has bounded.
std::u16string descendant_text(xmlNodePtr n) {
  // These kinds carry their text in `content`. Attributes and documents have no such field, so
  // theirs is gathered from the children below.
  if (is_text_kind(n->type) || n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) return from_xml(n->content);
  std::string utf8;
  std::vector<xmlNodePtr> stack;
  // Pushed last to first, so the first child is popped first. For `one <b>two</b> four` the stack
  // pops "one", then b, which pushes "two" on top of "four", and the text comes out in document
  // order.
  for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    xmlNodePtr c = stack.back();
    stack.pop_back();
    // Comments, processing instructions and entity references below `n` match neither branch and
    // add nothing, so `[&x;]` reads as `[]`.
    if (is_text_kind(c->type)) {
      if (c->content) utf8 += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_DOCUMENT_NODE) {
      for (xmlNodePtr k = c->last; k; k = k->prev) stack.push_back(k);
    }
  }
  return zrt::to_utf16(utf8);
}

// The result points into the caller's text, which must outlive it.
std::u16string_view trimmed(std::u16string_view s) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

DOMNodeType dom_type(xmlElementType t) {
  switch (t) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    case XML_DTD_NODE: return NODE_DOCUMENT_TYPE;
    default: return NODE_INVALID;
  }
}

HRESULT make_node(const Tree& tree, xmlNodePtr n, IXMLDOMNode** out);

// A node list or an attribute map: nodes in order, each handed out as a node.
template <class Interface, const IID& kIid>
class NodeSequence final : public Unknown<Interface> {
 public:
  // The nodes are raw pointers into the tree, so the sequence shares ownership of it. Which nodes
  // it shows is settled here by the caller, and the indexes do not shift afterwards.
  NodeSequence(Tree tree, std::vector<xmlNodePtr> nodes) : tree_(std::move(tree)), nodes_(std::move(nodes)) {}
  HRESULT get_length(long* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<long>(nodes_.size());
    return S_OK;
  }
  HRESULT get_item(long index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge index. Past either end
    // the answer is S_FALSE with a null item; SUCCEEDED accepts that, so callers must test the
    // pointer.
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return S_FALSE;
    // Makes a new object on every call, so two calls for one index give different pointers to the
    // same tree node.
    return make_node(tree_, nodes_[static_cast<size_t>(index)], item);
  }

 private:
  bool implements(REFIID iid) const override { return IsEqualGUID(iid, kIid); }
  Tree tree_;
  std::vector<xmlNodePtr> nodes_;
};
using NodeList = NodeSequence<IXMLDOMNodeList, IID_IXMLDOMNodeList>;
using AttributeMap = NodeSequence<IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap>;

// What every node answers; `node()` is null for a document without a tree.
template <class Interface>
class NodeBase : public Unknown<Interface> {
 public:
  HRESULT get_nodeName(BSTR* name) override {
    xmlNodePtr n = node();
    // A document without a tree is named like one that has a tree. That also keeps a null `n` away
    // from the default branch, which reads n->name.
    switch (n ? n->type : XML_DOCUMENT_NODE) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE: return out_text(qualified_name(n), name);
      case XML_TEXT_NODE: return out_text(u"#text", name);
      case XML_CDATA_SECTION_NODE: return out_text(u"#cdata-section", name);
      case XML_COMMENT_NODE: return out_text(u"#comment", name);
      case XML_DOCUMENT_NODE: return out_text(u"#document", name);
      default: return out_text(from_xml(n->name), name);
    }
  }
  HRESULT get_nodeValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    // Resets without freeing, so a variant that still holds a string must be cleared before it is
    // passed in again.
    VariantInit(value);
    xmlNodePtr n = node();
    if (!n) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    std::u16string text;
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE: text = from_xml(n->content); break;
      case XML_ATTRIBUTE_NODE: text = descendant_text(n); break;
      // Elements and the document have no value of their own. Their text is reached through
      // get_text or through their text children.
      default: value->vt = VT_NULL; return S_FALSE;
    }
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value->bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    xmlNodePtr n = node();
    *type = n ? dom_type(n->type) : NODE_DOCUMENT;
    return S_OK;
  }
  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_POINTER;
    *children = nullptr;
    std::vector<xmlNodePtr> nodes;
    xmlNodePtr n = node();
    // An attribute's text is given by get_nodeValue and get_text, not as child nodes. A document
    // without a tree gets an empty list and S_OK.
    if (n && n->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (listed(c)) nodes.push_back(c);
    return zrt::com::hand_out(new NodeList(tree(), std::move(nodes)), IID_IXMLDOMNodeList,
                              reinterpret_cast<void**>(children));
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    xmlNodePtr n = node();
    // `properties` belongs to element nodes alone, so other kinds must leave before it is read.
    if (!n || n->type != XML_ELEMENT_NODE) return S_FALSE;
    std::vector<xmlNodePtr> nodes;
    // xmlAttr starts with the same fields as xmlNode, so one sequence type can hold either.
    // Namespace declarations are kept in a separate list by libxml2 and do not show up here.
    for (xmlAttrPtr a = n->properties; a; a = a->next) nodes.push_back(reinterpret_cast<xmlNodePtr>(a));
    return zrt::com::hand_out(new AttributeMap(tree(), std::move(nodes)), IID_IXMLDOMNamedNodeMap,
                              reinterpret_cast<void**>(attributes));
  }
  HRESULT get_text(BSTR* text) override {
    xmlNodePtr n = node();
    if (!n) return out_text(u"", text);
    // Kept in a variable because the view passed on below points into it.
    const std::u16string all = descendant_text(n);
    // Attribute values keep their outer spaces, so ' 30 ' stays as it is, while the same text in
    // an element reads as '30'.
    return out_text(n->type == XML_ATTRIBUTE_NODE ? std::u16string_view(all) : trimmed(all), text);
  }
  HRESULT hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    bool any = false;
    xmlNodePtr n = node();
    // Applies the same filter as get_childNodes, so the answer is true exactly when that list
    // would not be empty.
    if (n && n->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr c = n->children; c && !any; c = c->next) any = listed(c);
    *has = any ? VARIANT_TRUE : VARIANT_FALSE;
    return any ? S_OK : S_FALSE;
  }

 protected:
  virtual xmlNodePtr node() const = 0;
  virtual Tree tree() const = 0;
};

// One class stands for elements, attributes, text and the rest. `implements` tells them apart:
// only an element node answers to IID_IXMLDOMElement. `node_` stays valid because `tree_` shares
// the tree.
class Node final : public NodeBase<IXMLDOMElement> {
 public:
  Node(Tree tree, xmlNodePtr n) : tree_(std::move(tree)), node_(n) {}

 private:
  bool implements(REFIID iid) const override {
    return IsEqualGUID(iid, IID_IXMLDOMNode) || (node_->type == XML_ELEMENT_NODE && IsEqualGUID(iid, IID_IXMLDOMElement));
  }
  xmlNodePtr node() const override { return node_; }
  Tree tree() const override { return tree_; }
  Tree tree_;
  xmlNodePtr node_;
};

HRESULT make_node(const Tree& tree, xmlNodePtr n, IXMLDOMNode** out) {
  return zrt::com::hand_out(new Node(tree, n), IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

// Elements nest no deeper than the limit.
bool within_depth(xmlNodePtr root) {
  // Uses its own stack instead of recursion, so a deep document cannot exhaust the thread's stack.
  // The root counts as 1: a chain of exactly kXmlMaxDepth elements passes and one more fails.
  std::vector<std::pair<xmlNodePtr, int>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    if (depth > kXmlMaxDepth) return false;
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.emplace_back(c, depth + 1);
  }
  return true;
}

Tree parse(std::u16string_view text) {
  init_libxml();
  const std::string utf8 = zrt::to_utf8(text);
  // The parser takes the length as an int, and a larger size would not survive the cast below.
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  // The text is already decoded, whatever its declaration says; no network,
  // no DTD, no entity substitution, no messages on the error stream.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
  // Read while the context still exists. An undeclared prefix clears nsWellFormed but not
  // wellFormed, so both are needed.
  const bool well_formed = doc && ctxt->wellFormed && ctxt->nsWellFormed;
  xmlFreeParserCtxt(ctxt);
  if (!doc) return nullptr;
  // The tree owns the document from here on, so the refusal below frees it as well.
  auto tree = std::make_shared<DocumentTree>(doc);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!well_formed || !root || !within_depth(root)) return nullptr;
  return tree;
}

class Document final : public NodeBase<IXMLDOMDocument> {
 public:
  HRESULT loadXML(BSTR xml, VARIANT_BOOL* ok) override {
    // The former tree is let go even when the new text fails to load. Nodes handed out earlier
    // hold their own share of it and stay usable.
    tree_ = xml ? parse(std::u16string_view(xml, zrt::u16len(xml))) : nullptr;
    if (ok) *ok = tree_ ? VARIANT_TRUE : VARIANT_FALSE;
    // SUCCEEDED accepts S_FALSE, so a failed load shows only in the exact result or in `ok`.
    return tree_ ? S_OK : S_FALSE;
  }
  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    xmlNodePtr root = tree_ ? xmlDocGetRootElement(tree_->doc) : nullptr;
    if (!root) return S_FALSE;
    return zrt::com::hand_out(new Node(tree_, root), IID_IXMLDOMElement, reinterpret_cast<void**>(element));
  }

 private:
  bool implements(REFIID iid) const override {
    return IsEqualGUID(iid, IID_IXMLDOMNode) || IsEqualGUID(iid, IID_IXMLDOMDocument);
  }
  // xmlDoc starts with the same fields as xmlNode. For a document NodeBase reads only those shared
  // fields, such as `type`, `children` and `last`.
  xmlNodePtr node() const override { return tree_ ? reinterpret_cast<xmlNodePtr>(tree_->doc) : nullptr; }
  Tree tree() const override { return tree_; }
  Tree tree_;
};

HRESULT create_document(REFIID iid, void** out) { return zrt::com::hand_out(new Document, iid, out); }

// Runs as the library's static objects are set up, which is what lets CoCreateInstance find the
// class.
const zrt::com::ClassRegistration document_class(CLSID_DOMDocument30, create_document);

}  // namespace
