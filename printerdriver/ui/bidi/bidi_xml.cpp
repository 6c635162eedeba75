/*
 * Parses XML text into a DOM tree and lets callers walk it through small owning wrappers. After a
 * successful Load, Root leads to child lists and attribute maps, whose items are wrapped as nodes
 * again. A wrapper around a null interface makes no DOM call, so a chain of lookups can run on
 * past a missing node. The document also carries the record array, its own or lent, which Load
 * clears for the values to be parsed into.
 */
#include "bidi_xml.h"

#include <cstring>

#include "win/memory.h"

namespace cpdui {

using zrt::com::Bstr;
using zrt::com::Ref;

std::u16string BidiXmlNode::Name() const {
  Bstr s;
  if (node_) node_->get_nodeName(s.put());
  return std::u16string(s.view());
}

std::u16string BidiXmlNode::Text() const {
  Bstr s;
  if (node_) node_->get_text(s.put());
  return std::u16string(s.view());
}

std::u16string BidiXmlNode::NodeValue() const {
  VARIANT v;
  VariantInit(&v);
  std::u16string text;
  // An element has no value and answers S_FALSE, which SUCCEEDED would let through. The text is
  // copied here because VariantClear frees the string.
  if (node_ && node_->get_nodeValue(&v) == S_OK && v.vt == VT_BSTR && v.bstrVal)
    text.assign(v.bstrVal, SysStringLen(v.bstrVal));
  VariantClear(&v);
  return text;
}

DOMNodeType BidiXmlNode::Type() const {
  DOMNodeType type = NODE_INVALID;
  if (node_) node_->get_nodeType(&type);
  return type;
}

bool BidiXmlNode::HasChildren() const {
  VARIANT_BOOL has = VARIANT_FALSE;
  return node_ && node_->hasChildNodes(&has) == S_OK && has == VARIANT_TRUE;
}

BidiXmlNodeList BidiXmlNode::Children() const {
  Ref<IXMLDOMNodeList> list;
  if (node_) node_->get_childNodes(list.put());
  return BidiXmlNodeList(std::move(list));
}

BidiXmlAttributes BidiXmlNode::Attributes() const {
  Ref<IXMLDOMNamedNodeMap> map;
  if (node_) node_->get_attributes(map.put());
  return BidiXmlAttributes(std::move(map));
}

std::optional<std::u16string> BidiXmlNode::Attribute(std::u16string_view name) const {
  const BidiXmlAttributes attributes = Attributes();
  // The first match wins. An attribute that is present but empty yields an empty string, not
  // nullopt.
  for (long i = 0; i < attributes.Count(); ++i)
    if (attributes.Name(i) == name) return attributes.Value(i);
  return std::nullopt;
}

long BidiXmlNodeList::Length() const {
  long n = 0;
  if (!list_ || list_->get_length(&n) != S_OK) return 0;
  return n;
}

BidiXmlNode BidiXmlNodeList::Item(long index) const {
  Ref<IXMLDOMNode> node;
  if (list_) list_->get_item(index, node.put());
  return BidiXmlNode(std::move(node));
}

long BidiXmlAttributes::Count() const {
  long n = 0;
  if (!map_ || map_->get_length(&n) != S_OK) return 0;
  return n;
}

std::u16string BidiXmlAttributes::Name(long index) const {
  Ref<IXMLDOMNode> node;
  if (map_) map_->get_item(index, node.put());
  // An attribute is itself a DOM node, so the node wrapper reads its name.
  return BidiXmlNode(std::move(node)).Name();
}

std::u16string BidiXmlAttributes::Value(long index) const {
  Ref<IXMLDOMNode> node;
  if (map_) map_->get_item(index, node.put());
  return BidiXmlNode(std::move(node)).NodeValue();
}

// A negative capacity counts as 0. Without a lent array that leaves values_ null, and Load then
// fails. A lent array must have room for `capacity` records, since Load clears that many.
BidiXmlDocument::BidiXmlDocument(int capacity, BidiValue* lent)
    : capacity_(capacity > 0 ? capacity : 0), values_(lent), owned_(!lent) {
  if (owned_ && capacity_ > 0)
    values_ = static_cast<BidiValue*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(BidiValue) * static_cast<size_t>(capacity_)));
}

BidiXmlDocument::~BidiXmlDocument() {
  document_.reset();  // before the apartment ends
  if (owned_) FreeBidiValues(values_);
}

bool BidiXmlDocument::Load(const WCHAR* xml) {
  if (!xml || !values_ || !com_.Usable()) return false;
  // The parser object is created once and serves later loads too.
  if (!document_ &&
      FAILED(CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              document_.put_void())))
    return false;
  Bstr text(std::u16string_view(xml, std::char_traits<WCHAR>::length(xml)));
  VARIANT_BOOL ok = VARIANT_FALSE;
  if (!text.get() || document_->loadXML(text.get(), &ok) != S_OK || ok != VARIANT_TRUE) return false;
  // Cleared only after the parse succeeded, so a failed load leaves the records as they were. Five
  // records make 5 * 2240 = 11200 bytes.
  std::memset(values_, 0, sizeof(BidiValue) * static_cast<size_t>(capacity_));
  return true;
}

BidiXmlNode BidiXmlDocument::Root() const {
  IXMLDOMElement* root = nullptr;
  if (document_) document_->get_documentElement(&root);
  return BidiXmlNode(Ref<IXMLDOMNode>(root));  // takes over the element's reference
}

std::u16string BidiXmlDocument::RootName() const { return Root().Name(); }
BidiXmlNodeList BidiXmlDocument::RootChildren() const { return Root().Children(); }

// Gives null for a lent array and on a second call. values_ still points to the array afterwards,
// so Values() is valid only until the caller frees it.
BidiValue* BidiXmlDocument::ReleaseValues() {
  if (!owned_) return nullptr;
  owned_ = false;
  return values_;
}

void FreeBidiValues(BidiValue* values) {
  if (values) HeapFree(GetProcessHeap(), 0, values);
}

}  // namespace cpdui
