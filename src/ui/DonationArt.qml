import QtQuick

// The donation buttons' own artwork, drawn here: a cup on a saucer ("coffee") and a generic payment
// card ("payment"). White on the button's fill.
Canvas {
    id: art
    property string kind: "coffee"
    implicitWidth: 24
    implicitHeight: 24
    onKindChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = "white"
        ctx.fillStyle = "white"
        ctx.lineWidth = 1.6
        ctx.lineCap = "round"
        if (kind === "coffee") {
            // cup
            ctx.beginPath()
            ctx.moveTo(5, 9); ctx.lineTo(17, 9); ctx.lineTo(15.5, 17); ctx.lineTo(6.5, 17); ctx.closePath()
            ctx.fill()
            // handle
            ctx.beginPath()
            ctx.arc(17.5, 12, 2.4, -Math.PI / 2, Math.PI / 2)
            ctx.stroke()
            // saucer
            ctx.beginPath()
            ctx.moveTo(3.5, 19.5); ctx.lineTo(19.5, 19.5)
            ctx.stroke()
            // steam
            ctx.beginPath()
            ctx.moveTo(9, 7); ctx.bezierCurveTo(8, 5.5, 10, 4.5, 9, 3)
            ctx.moveTo(13, 7); ctx.bezierCurveTo(12, 5.5, 14, 4.5, 13, 3)
            ctx.stroke()
        } else {
            // card outline with a stripe and a chip
            ctx.beginPath()
            ctx.roundedRect(3, 6, 18, 12, 2.2, 2.2)
            ctx.stroke()
            ctx.fillRect(3, 9, 18, 2.2)
            ctx.fillRect(6, 13.5, 4, 2)
        }
    }
}
