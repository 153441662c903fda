/* The game's windows as a screen reader on Windows meets them, through UI
 * Automation:
 *
 *   uiaclient.exe read TITLE...   each top-level window of that title and every
 *                                 element inside it, the window first, one line
 *                                 each: "TITLE control=N name="..."
 *                                 description="..." help="..." dialog=0|1"
 *                                 (under Wine 8 the windows alone, and a
 *                                 "skip: " line that says so)
 *   uiaclient.exe invoke TITLE    presses the window's element by its Invoke
 *                                 pattern
 *   uiaclient.exe opened NAME MS  says "listening", then waits MS
 *                                 milliseconds at most for the window-opened
 *                                 event of an element named NAME, and prints
 *                                 "opened control=N name=..." for each such
 *                                 event heard
 *
 * Properties are read through the core API (UiaNodeFromHandle, UiaFind,
 * UiaGetPropertyValue), the rest through the client interface
 * (IUIAutomation): Wine 10 has both, but stubs where the client interface
 * reads a property by its number (GetCurrentPropertyValue,
 * GetCachedPropertyValue); Wine 8 has the core API alone.
 *
 * Status 0 once done, 1 (and why on stderr) at the first step that failed, 2
 * (and why on stdout, after "skip: ") where this system lacks what the step
 * needs. MinGW's headers declare none of the client's interfaces nor these
 * calls: the few used are declared here, each interface with the methods
 * before the ones called, in the order Windows' UIAutomationClient.idl gives
 * them, and the calls looked up in uiautomationcore.dll. A property an
 * element does not give is "-". */
#define COBJMACROS
#include <windows.h>

#include <oleauto.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum {
    InvokePatternId = 10000,
    WindowOpenedEventId = 20016,
    ControlTypePropertyId = 30003,
    NamePropertyId = 30005,
    HelpTextPropertyId = 30013,
    FullDescriptionPropertyId = 30159,
    IsDialogPropertyId = 30174,
    TreeScopeElement = 1,
    TreeScopeSubtree = 7,
};

/* The core API's part. */
typedef struct Node* HUIANODE;
typedef struct {
    int type; /* 0: true, every element */
} UiaCondition;
typedef struct {
    UiaCondition* view;
    int scope;
    int* properties;
    int propertycount;
    int* patterns;
    int patterncount;
    int mode; /* 1: full, the elements' nodes with the data */
} UiaCacheRequest;
typedef struct {
    int maxdepth;
    BOOL findfirst;
    BOOL excluderoot;
    UiaCondition* condition;
} UiaFindParams;
typedef HRESULT(WINAPI* NodeFromHandle)(HWND, HUIANODE*);
typedef HRESULT(WINAPI* Find)(HUIANODE, UiaFindParams*, UiaCacheRequest*, SAFEARRAY** data,
                              SAFEARRAY** offsets, SAFEARRAY** structures);
typedef HRESULT(WINAPI* NodeFromVariant)(VARIANT*, HUIANODE*);
typedef HRESULT(WINAPI* GetPropertyValue)(HUIANODE, int property, VARIANT*);
typedef BOOL(WINAPI* NodeRelease)(HUIANODE);

/* The client interface's part. */
typedef void* unused; /* a method this program never calls */

typedef struct Element Element;
typedef struct {
    unused QueryInterface, AddRef;
    ULONG(WINAPI* Release)(Element*);
    unused SetFocus, GetRuntimeId, FindFirst, FindAll, FindFirstBuildCache, FindAllBuildCache,
        BuildUpdatedCache, GetCurrentPropertyValue, GetCurrentPropertyValueEx,
        GetCachedPropertyValue, GetCachedPropertyValueEx;
    HRESULT(WINAPI* GetCurrentPatternAs)(Element*, int pattern, REFIID, void**);
    unused GetCachedPatternAs, GetCurrentPattern, GetCachedPattern, get_CurrentProcessId;
    HRESULT(WINAPI* get_CurrentControlType)(Element*, int*);
    unused get_CurrentLocalizedControlType;
    HRESULT(WINAPI* get_CurrentName)(Element*, BSTR*);
} ElementVtbl;
struct Element {
    const ElementVtbl* lpVtbl;
};

typedef struct EventHandler EventHandler;
typedef struct Automation Automation;
typedef struct {
    unused QueryInterface, AddRef, Release, CompareElements, CompareRuntimeIds;
    HRESULT(WINAPI* GetRootElement)(Automation*, Element**);
    HRESULT(WINAPI* ElementFromHandle)(Automation*, HWND, Element**);
    unused ElementFromPoint, GetFocusedElement, GetRootElementBuildCache,
        ElementFromHandleBuildCache, ElementFromPointBuildCache, GetFocusedElementBuildCache,
        CreateTreeWalker, get_ControlViewWalker, get_ContentViewWalker, get_RawViewWalker,
        get_RawViewCondition, get_ControlViewCondition, get_ContentViewCondition,
        CreateCacheRequest, CreateTrueCondition, CreateFalseCondition, CreatePropertyCondition,
        CreatePropertyConditionEx, CreateAndCondition, CreateAndConditionFromArray,
        CreateAndConditionFromNativeArray, CreateOrCondition, CreateOrConditionFromArray,
        CreateOrConditionFromNativeArray, CreateNotCondition;
    HRESULT(WINAPI* AddAutomationEventHandler)
    (Automation*, int event, Element*, int scope, void* cache, EventHandler*);
} AutomationVtbl;
struct Automation {
    const AutomationVtbl* lpVtbl;
};

typedef struct InvokePattern InvokePattern;
typedef struct {
    unused QueryInterface, AddRef;
    ULONG(WINAPI* Release)(InvokePattern*);
    HRESULT(WINAPI* Invoke)(InvokePattern*);
} InvokePatternVtbl;
struct InvokePattern {
    const InvokePatternVtbl* lpVtbl;
};

typedef struct {
    HRESULT(WINAPI* QueryInterface)(EventHandler*, REFIID, void**);
    ULONG(WINAPI* AddRef)(EventHandler*);
    ULONG(WINAPI* Release)(EventHandler*);
    HRESULT(WINAPI* HandleAutomationEvent)(EventHandler*, Element* sender, int event);
} EventHandlerVtbl;
struct EventHandler {
    const EventHandlerVtbl* lpVtbl;
};

static const CLSID CLSID_CUIAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
static const IID IID_IUIAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
static const IID IID_IUIAutomationEventHandler = {
    0x146c3c17, 0xf12e, 0x4e22, {0x8c, 0x27, 0xf8, 0x94, 0xb9, 0xb7, 0x9c, 0x69}};
static const IID IID_IUIAutomationInvokePattern = {
    0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};

static int fail(const char* what, HRESULT hr) {
    fprintf(stderr, "uiaclient: %s (HRESULT 0x%08lx)\n", what, (unsigned long)hr);
    return 1;
}

static HWND window(const char* title) {
    wchar_t wide[64];
    MultiByteToWideChar(CP_UTF8, 0, title, -1, wide, 64);
    HWND found = FindWindowW(NULL, wide);
    if (!found) fprintf(stderr, "uiaclient: no window titled \"%s\"\n", title);
    return found;
}

/* A property as text: a number, a string in quotes, 0 or 1, or "-" where the
 * element gives none (an empty variant, or UI Automation's not-supported
 * value, an object). */
static void text(const VARIANT* v, char* out, size_t size) {
    if (V_VT(v) == VT_I4)
        snprintf(out, size, "%ld", (long)V_I4(v));
    else if (V_VT(v) == VT_BOOL)
        snprintf(out, size, "%d", V_BOOL(v) ? 1 : 0);
    else if (V_VT(v) == VT_BSTR)
        snprintf(out, size, "\"%ls\"", V_BSTR(v) ? V_BSTR(v) : L"");
    else
        snprintf(out, size, "-");
}

static const int properties[] = {ControlTypePropertyId, NamePropertyId, FullDescriptionPropertyId,
                                 HelpTextPropertyId, IsDialogPropertyId};
#define PROPERTIES ((int)(sizeof properties / sizeof *properties))

/* The window and every element in it, found by UiaFind, whose data has a row
 * for each element, the element's node first; each node's properties then read
 * by UiaGetPropertyValue (Wine 8's UiaFind gives the nodes alone, where
 * properties are asked for too). */
static int readwindow(HMODULE core, const char* title, int depth) {
    NodeFromHandle nodefromhandle =
        (NodeFromHandle)(void*)GetProcAddress(core, "UiaNodeFromHandle");
    Find find = (Find)(void*)GetProcAddress(core, "UiaFind");
    NodeFromVariant nodefromvariant =
        (NodeFromVariant)(void*)GetProcAddress(core, "UiaHUiaNodeFromVariant");
    GetPropertyValue get = (GetPropertyValue)(void*)GetProcAddress(core, "UiaGetPropertyValue");
    NodeRelease release = (NodeRelease)(void*)GetProcAddress(core, "UiaNodeRelease");
    if (!nodefromhandle || !find || !nodefromvariant || !get || !release) {
        printf(
            "skip: this system's uiautomationcore.dll lacks UiaNodeFromHandle, UiaFind, "
            "UiaHUiaNodeFromVariant, UiaGetPropertyValue or UiaNodeRelease\n");
        return 2;
    }
    HWND hwnd = window(title);
    if (!hwnd) return 1;
    HUIANODE node;
    HRESULT hr = nodefromhandle(hwnd, &node);
    if (FAILED(hr)) return fail("UiaNodeFromHandle failed", hr);
    UiaCondition all = {0};
    UiaCacheRequest request = {&all, TreeScopeElement, NULL, 0, NULL, 0, 1};
    UiaFindParams params = {depth, FALSE, FALSE, &all};
    SAFEARRAY *data = NULL, *offsets = NULL, *structures = NULL;
    hr = find(node, &params, &request, &data, &offsets, &structures);
    if (hr == E_NOTIMPL) {
        printf("skip: this system's UiaFind is not implemented\n");
        return 2;
    }
    if (FAILED(hr)) return fail("UiaFind failed", hr);
    if (!data) {
        fprintf(stderr, "uiaclient: \"%s\" holds not even itself\n", title);
        return 1;
    }
    LONG rows[2], columns[2];
    SafeArrayGetLBound(data, 1, &rows[0]);
    SafeArrayGetUBound(data, 1, &rows[1]);
    SafeArrayGetLBound(data, 2, &columns[0]);
    SafeArrayGetUBound(data, 2, &columns[1]);
    for (LONG row = rows[0]; row <= rows[1]; ++row) {
        LONG at[2] = {row, columns[0]};
        VARIANT v;
        VariantInit(&v);
        HUIANODE inside = NULL;
        hr = SafeArrayGetElement(data, at, &v);
        if (SUCCEEDED(hr)) hr = nodefromvariant(&v, &inside);
        VariantClear(&v);
        if (FAILED(hr) || !inside) return fail("UiaFind gave an element without its node", hr);
        char value[PROPERTIES][256];
        for (int p = 0; p < PROPERTIES; ++p) {
            VariantInit(&v);
            if (FAILED(get(inside, properties[p], &v))) V_VT(&v) = VT_EMPTY;
            text(&v, value[p], sizeof value[p]);
            VariantClear(&v);
        }
        release(inside);
        printf("%s control=%s name=%s description=%s help=%s dialog=%s\n", title, value[0],
               value[1], value[2], value[3], value[4]);
    }
    SafeArrayDestroy(data);
    release(node);
    if (offsets) SafeArrayDestroy(offsets);
    if (structures) SafeArrayDestroy(structures);
    return 0;
}

static Automation* uia;

static int invoke(const char* title) {
    HWND hwnd = window(title);
    if (!hwnd) return 1;
    Element* target;
    HRESULT hr = uia->lpVtbl->ElementFromHandle(uia, hwnd, &target);
    if (FAILED(hr) || !target) return fail("ElementFromHandle failed", hr);
    InvokePattern* invoker = NULL;
    hr = target->lpVtbl->GetCurrentPatternAs(target, InvokePatternId,
                                             &IID_IUIAutomationInvokePattern, (void**)&invoker);
    if (hr == E_NOTIMPL) {
        printf(
            "skip: this system's UI Automation client gives no control pattern "
            "(GetCurrentPatternAs is not implemented)\n");
        return 2;
    }
    if (FAILED(hr)) return fail("GetCurrentPatternAs(Invoke) failed", hr);
    if (!invoker) {
        fprintf(stderr, "uiaclient: \"%s\" has no Invoke pattern\n", title);
        return 1;
    }
    hr = invoker->lpVtbl->Invoke(invoker);
    if (FAILED(hr)) return fail("Invoke failed", hr);
    printf("invoked %s\n", title);
    invoker->lpVtbl->Release(invoker);
    target->lpVtbl->Release(target);
    return 0;
}

/* The window-opened handler: each event's element told, and the awaited one
 * signalled. UI Automation calls it on a thread of its own. */
static const char* awaited;
static HANDLE heard;

static HRESULT WINAPI handlerquery(EventHandler* self, REFIID iid, void** out) {
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IUIAutomationEventHandler)) {
        *out = self;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}
static ULONG WINAPI handlerref(EventHandler* self) {
    (void)self;
    return 1;
}
static HRESULT WINAPI handleevent(EventHandler* self, Element* sender, int event) {
    (void)self;
    if (event != WindowOpenedEventId || !sender) return S_OK;
    int control = 0;
    BSTR name = NULL;
    sender->lpVtbl->get_CurrentControlType(sender, &control);
    sender->lpVtbl->get_CurrentName(sender, &name);
    printf("opened control=%d name=\"%ls\"\n", control, name ? name : L"");
    fflush(stdout);
    char utf8[256] = "";
    if (name) WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, NULL, NULL);
    if (strcmp(utf8, awaited) == 0) SetEvent(heard);
    SysFreeString(name);
    return S_OK;
}
static const EventHandlerVtbl handlervtbl = {handlerquery, handlerref, handlerref, handleevent};
static EventHandler handler = {&handlervtbl};

static int opened(const char* name, DWORD deadline) {
    awaited = name;
    heard = CreateEventW(NULL, TRUE, FALSE, NULL);
    Element* root;
    HRESULT hr = uia->lpVtbl->GetRootElement(uia, &root);
    if (FAILED(hr) || !root) return fail("GetRootElement failed", hr);
    hr = uia->lpVtbl->AddAutomationEventHandler(uia, WindowOpenedEventId, root, TreeScopeSubtree,
                                                NULL, &handler);
    if (hr == E_NOTIMPL) {
        printf("skip: this system's UI Automation client takes no event handler\n");
        return 2;
    }
    if (FAILED(hr)) return fail("AddAutomationEventHandler failed", hr);
    printf("listening\n");
    fflush(stdout);
    if (WaitForSingleObject(heard, deadline) != WAIT_OBJECT_0) {
        fprintf(stderr, "uiaclient: no window-opened event of \"%s\" within %lu ms\n", name,
                (unsigned long)deadline);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: uiaclient.exe read TITLE... | invoke TITLE | opened NAME MS\n");
        return 1;
    }
    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr)) return fail("CoInitializeEx failed", hr);
    int status = 0;
    if (strcmp(argv[1], "read") == 0) {
        /* Wine 8's UiaFind was seen not to return (for two minutes) on a window
         * with controls inside; Wine 10's does. Under Wine 8 the windows alone. */
        typedef const char*(__cdecl * Version)(void);
        Version wine =
            (Version)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
        const int depth = wine && atoi(wine()) < 9 ? 0 : -1;
        HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
        if (!core) {
            printf("skip: this system has no uiautomationcore.dll\n");
            return 2;
        }
        for (int i = 2; i < argc && !status; ++i) status = readwindow(core, argv[i], depth);
        if (!status && depth == 0)
            printf(
                "skip: Wine %s's UiaFind does not return on a window with controls inside: "
                "the windows alone were read\n",
                wine());
    } else {
        /* Providers raise events only while the system says a client listens
         * (Qt asks before each); Wine 8 says none ever does. */
        typedef BOOL(WINAPI * Listening)(void);
        HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
        Listening listening =
            core ? (Listening)(void*)GetProcAddress(core, "UiaClientsAreListening") : NULL;
        if (strcmp(argv[1], "opened") == 0 && listening && !listening()) {
            printf(
                "skip: UiaClientsAreListening says no client listens, whatever listens, so "
                "that no provider raises an event\n");
            return 2;
        }
        hr = CoCreateInstance(&CLSID_CUIAutomation, NULL, CLSCTX_INPROC_SERVER, &IID_IUIAutomation,
                              (void**)&uia);
        if (FAILED(hr)) {
            printf(
                "skip: this system has no UI Automation client interface "
                "(CUIAutomation, HRESULT 0x%08lx)\n",
                (unsigned long)hr);
            return 2;
        }
        if (strcmp(argv[1], "invoke") == 0)
            status = invoke(argv[2]);
        else if (strcmp(argv[1], "opened") == 0 && argc == 4)
            status = opened(argv[2], (DWORD)strtoul(argv[3], NULL, 10));
        else
            status = 1;
    }
    fflush(stdout);
    /* The handler's thread may still be in the system: ended without asking it. */
    ExitProcess(status);
}
