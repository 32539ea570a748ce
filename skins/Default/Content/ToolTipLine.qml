import QtQuick 2.0
import Velk 1.0

// What the control under the mouse does: every item's tool tip is routed to this one line.
ScalableRectangle {
    radius: 3
    color: Velk.getColorProperty("/Scheme/ToolTip/Background").color

    ScalableText {
        objectName: "ToolTip"
        anchors { left: parent.left; leftMargin: 8; right: parent.right; verticalCenter: parent.verticalCenter }
        elide: ScalableText.ElideRight
        textFormat: ScalableText.PlainText
        text: Velk.toolTip
        color: Velk.getColorProperty("/Scheme/ToolTip/Font").color
        font: Velk.getPlatformFontProperty("/Scheme/Fonts/ToolTip").font
    }
}
