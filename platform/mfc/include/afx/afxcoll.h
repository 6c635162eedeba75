// The typed collections: CStringArray and CPtrArray.
#pragma once

#include "afx/afxtempl.h"

class CStringArray : public CArray<CString, const CString&> {};
class CPtrArray : public CArray<void*, void*> {};
