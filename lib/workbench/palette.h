#pragma once

#include <QColor>
#include <QRgb>

namespace hv {

// The theme's colours, read from the current tone each time a view is built, so that a tone
// switch and a rebuild recolour the whole window. Read and written on the event loop only.
class Palette final
{
public:
    Palette() = delete;

    // One fixed colour set; ARGB values.
    struct Tone
    {
        bool isLight;
        QRgb ink;
        QRgb wash;
        QRgb panel;
        QRgb panelLift;
        QRgb line;
        QRgb lineStrong;
        QRgb hover;
        QRgb press;
        QRgb ivory;
        QRgb mute;
        QRgb mist;
        QRgb copper;
        QRgb copperDeep;
        QRgb sage;
        QRgb danger;
        QRgb onAccent;
        QRgb selection;

        friend bool operator==(const Tone &, const Tone &) = default;
    };

    static const Tone dark;
    static const Tone light;

    // The current tone: the dark one until someone sets another. Replaced whole, never field by
    // field.
    [[nodiscard]] static const Tone &tone();
    static void setTone(const Tone &tone);
    static void setLight(bool light) { setTone(light ? Palette::light : Palette::dark); }

    [[nodiscard]] static bool isLight() { return tone().isLight; }
    [[nodiscard]] static QColor ink() { return QColor::fromRgba(tone().ink); }
    [[nodiscard]] static QColor wash() { return QColor::fromRgba(tone().wash); }
    [[nodiscard]] static QColor panel() { return QColor::fromRgba(tone().panel); }
    [[nodiscard]] static QColor panelLift() { return QColor::fromRgba(tone().panelLift); }
    [[nodiscard]] static QColor line() { return QColor::fromRgba(tone().line); }
    [[nodiscard]] static QColor lineStrong() { return QColor::fromRgba(tone().lineStrong); }
    [[nodiscard]] static QColor hover() { return QColor::fromRgba(tone().hover); }
    [[nodiscard]] static QColor press() { return QColor::fromRgba(tone().press); }
    [[nodiscard]] static QColor ivory() { return QColor::fromRgba(tone().ivory); }
    [[nodiscard]] static QColor mute() { return QColor::fromRgba(tone().mute); }
    [[nodiscard]] static QColor mist() { return QColor::fromRgba(tone().mist); }
    [[nodiscard]] static QColor copper() { return QColor::fromRgba(tone().copper); }
    [[nodiscard]] static QColor copperDeep() { return QColor::fromRgba(tone().copperDeep); }
    [[nodiscard]] static QColor sage() { return QColor::fromRgba(tone().sage); }
    [[nodiscard]] static QColor danger() { return QColor::fromRgba(tone().danger); }
    [[nodiscard]] static QColor onAccent() { return QColor::fromRgba(tone().onAccent); }
    [[nodiscard]] static QColor selection() { return QColor::fromRgba(tone().selection); }
    // The folder glyph: a warm gold on the dark tone, the accent on the light one.
    [[nodiscard]] static QColor folder();

    // The tone `t` of the way from `from` to `to` (0 gives `from`, 1 gives `to`), each colour
    // blended channel by channel; the light flag is the destination's. The theme's cross-fade
    // assigns such tones while it runs.
    [[nodiscard]] static Tone blend(const Tone &from, const Tone &to, double t);

    // Puts the dark tone back.
    static void resetForTests();
};

// A colour named by its place in the palette rather than by its value, so that whoever keeps
// it resolves it at paint time and follows a tone switch. `fixed` carries its own value.
struct Tint
{
    enum class Role {
        ink,
        wash,
        panel,
        panelLift,
        line,
        lineStrong,
        hover,
        press,
        ivory,
        mute,
        mist,
        copper,
        copperDeep,
        sage,
        danger,
        onAccent,
        selection,
        folder,
        fixed,
    };

    Role role = Role::mist;
    // Multiplies the colour's own alpha.
    double opacity = 1.0;
    QRgb value = 0;

    [[nodiscard]] static Tint of(Role role, double opacity = 1.0) { return {role, opacity, 0}; }
    [[nodiscard]] static Tint fixedColor(QRgb rgba) { return {Role::fixed, 1.0, rgba}; }
    [[nodiscard]] QColor color() const;

    friend bool operator==(const Tint &, const Tint &) = default;
};

} // namespace hv
