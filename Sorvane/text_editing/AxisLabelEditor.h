#pragma once
// The small field laid over a plot's axis title while the user edits it on the page: the title's
// font and colour, growing to the right while typing, handing the trimmed text back exactly once
// (Return, Esc or loss of focus all commit; nothing discards). Main thread only.
#include <QFrame>

#include <functional>
#include <string>

class QLineEdit;

namespace sorvane {

class AxisLabelEditor final : public QFrame {
    Q_OBJECT
public:
    explicit AxisLabelEditor(QWidget* parent = nullptr);

    // The host's commit (item id, role, trimmed text), installed holding the host weakly.
    std::function<void(const std::string& itemId, const std::string& role, const std::string& text)> commit;
    std::string itemId;
    std::string role;
    QLineEdit* field = nullptr;
    bool finished = false;

    void focus();
    void finish();
    // The width of the field's text in its font.
    double textWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void grow();
};

}  // namespace sorvane
