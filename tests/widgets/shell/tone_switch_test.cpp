// Typed text and hints in every text field of the window after tone switches both ways.

#include "state/store_fixture.h"
#include "support/type_text.h"
#include "widgets/files/new_file_dialog.h"
#include "widgets/files/web_surface_loader.h"
#include "widgets/shell/halvetor_app.h"
#include "workbench/animation_clock.h"
#include "workbench/palette.h"
#include "workbench/theme_fade.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextEdit>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace hv {
namespace {

int _distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)),
                     std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The ink of the text painted in `input`: the pixel of its picture (taken from its window, so
// whatever paints behind the field is in it) that stands farthest from its most common colour.
// Stems of the glyphs cover whole pixels, so this is the text's colour itself.
QRgb _inkOf(QWidget *input)
{
    QWidget *backdrop = input->window();
    const QImage picture = backdrop->grab(QRect(input->mapTo(backdrop, QPoint(0, 0)), input->size()))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("HV_TONE_DUMP")) {
        static int shot = 0;
        picture.save(u"/tmp/tone-%1.png"_s.arg(shot++));
    }
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = -1;
    for (const auto &[colour, count] : counts) {
        if (count > most) {
            ground = colour;
            most = count;
        }
    }
    QRgb ink = ground;
    for (const auto &[colour, count] : counts) {
        if (_distance(colour, ground) > _distance(ink, ground)) {
            ink = colour;
        }
    }
    return ink;
}

QString _hex(QRgb colour)
{
    return QColor(colour).name().toUpper();
}

class ToneSwitch : public test::StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        WebSurfaceLoader::setLibraryForTests(u"/nonexistent/libHvWebView.so"_s);
        Palette::resetForTests();
        AnimationClock::resetForTests();
        AnimationClock::setManual(true);
        tuneOptions = [this](Store::Options &options) {
            options.applyTone = [this](bool light) { fade.toward(light); };
        };
    }
    void TearDown() override
    {
        dialog.reset();
        view.reset();
        StoreFixture::TearDown();
        WebSurfaceLoader::setLibraryForTests(std::nullopt);
        Palette::resetForTests();
    }

    // A field the user types into, found in the window by its name.
    struct Field
    {
        QString name;
        std::function<void()> show;
        QWidget *input = nullptr;
    };

    static void clearText(QWidget *input)
    {
        if (auto *line = qobject_cast<QLineEdit *>(input)) {
            line->clear();
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(input)) {
            plain->clear();
        } else if (auto *rich = qobject_cast<QTextEdit *>(input)) {
            rich->clear();
        }
    }

    void switchTone()
    {
        store->toggleTheme();
        // Refreshes run while the fade is half-way: what they read then is neither tone.
        test::spinFor(20);
        AnimationClock::advance(100ms);
        test::spinFor(20);
        AnimationClock::advance(150ms);
        test::spinFor(20);
        ASSERT_FALSE(fade.fading());
    }

    ThemeFade fade;
    std::unique_ptr<HalvetorApp> view;
    std::unique_ptr<NewFileDialog> dialog;
};

TEST_F(ToneSwitch, everyTypedTextAndHintTakesTheNewTonesColours)
{
    Store &made = makeStore();
    view = std::make_unique<HalvetorApp>(made, fade, HalvetorApp::Options{60ms});
    view->resize(1440, 860);
    QSignalSpy frames(view.get(), &HalvetorApp::firstFrame);
    view->show();
    ASSERT_TRUE(test::spinUntil([&frames] { return frames.count() == 1; }));
    ASSERT_TRUE(test::spinUntil([this] { return view->booted(); }));
    // The remote server's fields are the settings' text fields.
    made.setInferenceRemote(true);
    dialog = std::make_unique<NewFileDialog>(view.get());
    dialog->show();

    HalvetorApp &app = *view;
    const auto inputOf = [&app](const QString &name) -> QWidget * {
        QWidget *found = app.findChild<QWidget *>(name);
        if (!found) {
            return nullptr;
        }
        if (auto *line = found->findChild<QLineEdit *>()) {
            return line;
        }
        if (auto *plain = found->findChild<QPlainTextEdit *>()) {
            return plain;
        }
        return found;
    };
    std::vector<Field> fields{
        {u"ComposerField.edit"_s, [this] { store->showDialog(); }},
        {u"trainName"_s, [this] { store->showTrain(); }},
        {u"trainCue"_s, [this] { store->showTrain(); }},
        {u"trainSystem"_s, [this] { store->showTrain(); }},
        {u"trainAnswer"_s, [this] { store->showTrain(); }},
        {u"RemoteFields.url"_s, [this] { store->showSettings(); }},
        {u"RemoteFields.key"_s, [this] { store->showSettings(); }},
        {u"RemoteFields.model"_s, [this] { store->showSettings(); }},
        {u"NewFileDialog.name"_s, [] {}},
    };
    const QString typed = u"Кофейня ШИН"_s;
    for (Field &field : fields) {
        SCOPED_TRACE(field.name.toStdString());
        field.show();
        const auto found = [&] {
            field.input = field.name == u"NewFileDialog.name"_s
                              ? dialog->findChild<QWidget *>(field.name)
                              : inputOf(field.name);
            return field.input && field.input->isVisible();
        };
        ASSERT_TRUE(test::spinUntil(found));
        // No caret in the pictures: it is copper in both tones.
        field.input->clearFocus();
        test::typeText(field.input, typed);
    }

    // Dark to light, light to dark, and once more: each settled tone's own colours.
    for (int turn = 0; turn < 3; ++turn) {
        // The switch comes while the composer is in view, and nothing is refreshed after it
        // before the composer's text is looked at.
        store->showDialog();
        ASSERT_TRUE(test::spinUntil([&fields] { return fields.front().input->isVisible(); }));
        switchTone();
        const bool light = turn % 2 == 0;
        ASSERT_EQ(Palette::isLight(), light);
        const Palette::Tone &now = light ? Palette::light : Palette::dark;
        const Palette::Tone &before = light ? Palette::dark : Palette::light;
        for (Field &field : fields) {
            SCOPED_TRACE(field.name.toStdString() + (light ? " light" : " dark"));
            if (!field.input->isVisible()) {
                field.show();
                ASSERT_TRUE(test::spinUntil([&field] { return field.input->isVisible(); }));
            }

            // The text typed before the switch, untouched since.
            const QRgb text = _inkOf(field.input);
            EXPECT_LE(_distance(text, now.ivory), 3)
                << "text " << _hex(text).toStdString() << ", the tone's "
                << _hex(now.ivory).toStdString();

            clearText(field.input);
            test::spinFor(10);
            const QRgb hint = _inkOf(field.input);
            EXPECT_LE(_distance(hint, now.mute), 3)
                << "hint " << _hex(hint).toStdString() << ", the tone's "
                << _hex(now.mute).toStdString() << ", the other's "
                << _hex(before.mute).toStdString();
            test::typeText(field.input, typed);
        }
    }
}

} // namespace
} // namespace hv
