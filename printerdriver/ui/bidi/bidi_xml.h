// The driver's wrappers of the system's XML DOM (DOMDocument30), and the COM
// initialisation its bidi calls make. Each wrapper holds one reference to its
// DOM interface and releases it when it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bidi_values.h"
#include "win/msxml.h"
#include "zrt/com.h"

namespace cpdui {

// COM for the calling thread while it lives: usable when the thread could be
// initialised (or already was); uninitialised again only when it was ours.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

class BidiXmlNodeList;
class BidiXmlAttributes;

class BidiXmlNode {
 public:
  explicit BidiXmlNode(zrt::com::Ref<IXMLDOMNode> node) : node_(std::move(node)) {}
  bool IsValid() const { return static_cast<bool>(node_); }
  std::u16string Name() const;
  std::u16string Text() const;
  std::u16string NodeValue() const;
  DOMNodeType Type() const;
  bool IsElement() const { return Type() == NODE_ELEMENT; }
  bool HasChildren() const;
  BidiXmlNodeList Children() const;
  BidiXmlAttributes Attributes() const;
  // The value of the attribute of that name (compared exactly); none when absent.
  std::optional<std::u16string> Attribute(std::u16string_view name) const;

 private:
  zrt::com::Ref<IXMLDOMNode> node_;
};

class BidiXmlNodeList {
 public:
  explicit BidiXmlNodeList(zrt::com::Ref<IXMLDOMNodeList> list) : list_(std::move(list)) {}
  long Length() const;
  BidiXmlNode Item(long index) const;

 private:
  zrt::com::Ref<IXMLDOMNodeList> list_;
};

class BidiXmlAttributes {
 public:
  explicit BidiXmlAttributes(zrt::com::Ref<IXMLDOMNamedNodeMap> map) : map_(std::move(map)) {}
  long Count() const;
  std::u16string Name(long index) const;
  std::u16string Value(long index) const;

 private:
  zrt::com::Ref<IXMLDOMNamedNodeMap> map_;
};

// A loaded document and the BidiValue array its values are parsed into: its
// own from the process heap (zero-filled), or one lent by the caller.
class BidiXmlDocument {
 public:
  explicit BidiXmlDocument(int capacity, BidiValue* lent = nullptr);
  ~BidiXmlDocument();
  BidiXmlDocument(const BidiXmlDocument&) = delete;
  BidiXmlDocument& operator=(const BidiXmlDocument&) = delete;

  // False when the text is no well-formed document (or no array could be had).
  bool Load(const WCHAR* xml);
  BidiXmlNode Root() const;
  std::u16string RootName() const;
  BidiXmlNodeList RootChildren() const;

  BidiValue* Values() const { return values_; }
  int Capacity() const { return values_ ? capacity_ : 0; }
  // Hands the array (its own) to the caller, who frees it with FreeBidiValues.
  BidiValue* ReleaseValues();

 private:
  ComApartment com_;
  zrt::com::Ref<IXMLDOMDocument> document_;
  int capacity_;
  BidiValue* values_;
  bool owned_;
};

}  // namespace cpdui
