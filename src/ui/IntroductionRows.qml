pragma Singleton
import QtQuick

// The explanatory rows of the tour's first five pages, in page order. A text that names a tool or
// place of the desktop reads its word from the desktop's words (ViewContext.words).
QtObject {
    function features(w) { return [
        [
            { symbol: "menubar.rectangle", title: "Lives in the " + w.iconAreaTitle, description: "Corvane has no " + w.appIcon + ". Click the drive icon in the " + w.iconArea + " to see your volumes and how they're doing." },
            { symbol: "externaldrive.trianglebadge.exclamationmark", title: "A Warning When Something's Wrong", description: "The " + w.icon + " gets a warning badge when a volume is disconnected or needs your attention." },
            { symbol: "questionmark.circle", title: "Read This Again", description: "Show Introduction in the ≡ menu or in Settings ▸ General brings this tour back whenever you like." },
        ],
        [
            { symbol: "network", title: "Connect as Usual", description: "Connect to a share as you always do, for example with " + w.connectToServer + ". Corvane then asks whether to monitor it." },
            { symbol: "key", title: "Remember the Password", description: "When " + w.system + " asks for the share's password, " + w.rememberWhenConnecting + ". Without it, Corvane can't reconnect the share after a restart." },
            { symbol: "checkmark", title: "Monitor", description: "Corvane keeps the share connected from now on." },
            { symbol: "xmark", title: "Not Now", description: "The share is left alone and you won't be asked again. You can still track it later in Settings ▸ Tracked Volumes." },
        ],
        [
            { symbol: "dot.radiowaves.left.and.right", title: "Keep-Alive Pings", description: "Regular pings stop the server from dropping an idle connection. Settings ▸ General sets how often." },
            { symbol: "arrow.clockwise", title: "Automatic Remounting", description: "If a share disconnects anyway, it's remounted automatically, and Corvane keeps retrying until the server is reachable again." },
            { symbol: "circle.fill", title: "Status at a Glance", description: "In the menu, a green dot means connected and a red dot means disconnected. “Password needed” means the share can't be reconnected until you enter its password." },
        ],
        [
            { symbol: "eject", title: "Unmount", description: "Disconnect the volume now." },
            { symbol: "arrow.clockwise", title: "Mount", description: "Connect a disconnected volume right away. If its password isn't saved, " + w.system + " asks for it." },
            { symbol: "key", title: "Save Password", description: "Shown when the share's password isn't in your " + w.keychain + ". Reconnects the share so you can turn on “" + w.rememberOption + "”." },
            { symbol: "externaldrive.badge.minus", title: "Pause", description: "No automatic remounting, mounting at login or keep-alive pings for this volume until you resume it." },
            { symbol: "minus.circle", title: "Stop Tracking", description: "Remove the volume from Corvane." },
        ],
        [
            { symbol: "hand.raised", title: "Allow " + w.fileManager + " Access", description: w.system + " asks once whether Corvane may control " + w.fileManager + ". Allow it: that's how icon positions are saved and restored." },
            { symbol: "square.grid.3x3", title: "Sort By: None", description: "Set the Desktop's Sort By to None in " + w.fileManager + " ▸ View ▸ Show View Options, otherwise " + w.fileManager + " rearranges the icons itself." },
        ],
    ] }
}
