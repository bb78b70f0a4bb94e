#pragma once

#include "widgets/dialog/selectable_text.h"

namespace hv {

// The code of a file card in the monospace style, a line longer than the width wrapping. Lines
// are laid out one by one and kept while their text stays, so a file that grows at its end costs
// only its last lines; only the lines in view are painted.
class CodeText final : public SelectableText
{
    Q_OBJECT
public:
    explicit CodeText(QWidget *parent = nullptr);

    void setCode(const QString &code);
    [[nodiscard]] const QString &code() const { return _code; }
    // The height at `width`, laid out there.
    double heightAt(double width);
    // How many lines the last setCode laid out anew (tests and benchmarks watch it).
    [[nodiscard]] qsizetype lastRelaid() const { return _lastRelaid; }

    [[nodiscard]] QString shownText() const override { return _code; }
    [[nodiscard]] qsizetype offsetAt(QPointF point) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _code;
    LineBoxes _boxes;
    qsizetype _lastRelaid = 0;
};

} // namespace hv
