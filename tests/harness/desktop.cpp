#include "harness/desktop.h"

#include "harness/xsession.h"

#include <regex>
#include <sstream>

bool ontaskbar(const XSession& x, const std::string& window) {
    const std::string clients = x.run("xprop -root _NET_CLIENT_LIST");
    std::ostringstream hex;
    hex << "0x" << std::hex << std::stoul(window);
    if (!std::regex_search(clients, std::regex(hex.str() + "\\b"))) return false;
    const std::string props = x.run("xprop -id " + window + " _NET_WM_STATE _NET_WM_WINDOW_TYPE");
    if (props.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos) return false;
    return props.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos ||
           props.find("_NET_WM_WINDOW_TYPE(ATOM)") == std::string::npos;
}
