/*
 * Decides from properties read off the X server whether a task bar would list a window, answering
 * no at the first test that fails.
 */
#include "harness/desktop.h"

#include "harness/xclient.h"
#include "harness/xsession.h"

#include <algorithm>

bool ontaskbar(const XSession& x, const std::string& window) {
    const XClient& c = x.client();
    // Base 0 takes the id as decimal or as hex with a 0x prefix; text that is no number throws.
    const XClient::Id id = std::stoul(window, nullptr, 0);
    const auto has = [](const std::vector<XClient::Id>& items, XClient::Id item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    if (!has(c.property(c.root(), "_NET_CLIENT_LIST"), id)) return false;
    if (has(c.property(id, "_NET_WM_STATE"), c.atom("_NET_WM_STATE_SKIP_TASKBAR"))) return false;
    // A window of no type is a normal one.
    const std::vector<XClient::Id> types = c.property(id, "_NET_WM_WINDOW_TYPE");
    return types.empty() || has(types, c.atom("_NET_WM_WINDOW_TYPE_NORMAL")) ||
           has(types, c.atom("_NET_WM_WINDOW_TYPE_DIALOG"));
}
