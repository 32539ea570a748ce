// "Blur": blurs the item it is the layer effect of; its edges fade out.
import QtQuick 2.0
import QtGraphicalEffects 1.0

FastBlur {
    property real blurRadius: 5
    radius: blurRadius
    transparentBorder: true
    cached: false
}
