import QtQuick
import QtQuick.Controls

// Groups glass shapes (`spacing` is how close they may come before they merge). Without the glass
// material the content is left exactly as it is.
Control {
    padding: 0
    background: null
}
