// The XML DOM subset the suite calls (class DOMDocument30): a document that
// loads a text, its nodes, node lists and attribute maps.
//
// Whitespace-only text between elements is not kept (as with
// preserveWhiteSpace off); `text` is the node's text and its descendants',
// trimmed. No DTD, external entity or network resource is ever loaded and
// no entity is expanded beyond the predefined ones and character references.
// A document that is not well-formed (namespaces included) or that nests
// deeper than kXmlMaxDepth elements does not load.
#pragma once

#include "win/objbase.h"

inline constexpr int kXmlMaxDepth = 64;

typedef enum tagDOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
} DOMNodeType;

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMElement;

inline constexpr CLSID CLSID_DOMDocument30 = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x10}};
inline constexpr IID IID_IXMLDOMNode = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x11}};
inline constexpr IID IID_IXMLDOMDocument = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x12}};
inline constexpr IID IID_IXMLDOMElement = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x13}};
inline constexpr IID IID_IXMLDOMNodeList = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x14}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {0x6b1c2f5e, 0x3d0a, 0x4c8e, {0x9a, 0x41, 0x52, 0x7d, 0x0e, 0x6f, 0x83, 0x15}};

// Out texts are new BSTRs the caller frees; out interfaces carry one
// reference. A query with nothing to answer gives S_FALSE and a null result.
struct IXMLDOMNode : IUnknown {
  // The qualified name ("bidi:Schema"), "#text", "#comment", "#document", ...
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  // VT_BSTR for text, CDATA, comments, processing instructions and
  // attributes; VT_NULL for elements and documents.
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  // Elements only; S_FALSE and null for every other node.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  virtual HRESULT get_text(BSTR* text) = 0;
  // S_OK with VARIANT_TRUE, or S_FALSE with VARIANT_FALSE.
  virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {};

struct IXMLDOMNodeList : IUnknown {
  virtual HRESULT get_length(long* length) = 0;
  virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  virtual HRESULT get_length(long* length) = 0;
  virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  // Replaces the document with the text: S_OK and VARIANT_TRUE, or S_FALSE
  // and VARIANT_FALSE with no document left.
  virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* ok) = 0;
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
};
