#include "ui/shop.h"

#include "ui/gamewindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace {

// The widgets of each offer's column, in the order of `offers`.
struct Column {
    const char* label;
    const char* button;
    void (Shop::*action)();
};
const std::array<Column, offers.size()> columns{{
    {"morclickl", "morclickb", &Shop::fcpc},
    {"clickersl", "clickersb", &Shop::fcps},
    {"idleclicksl", "idleclicksb", &Shop::fidlec},
}};

QString pricetext(std::int64_t price) { return QString::number(price) + " Clicks"; }

// A price button's text, and its name to a screen reader: what it buys and
// the text, price or refusal, told again whenever that changes.
void settext(QPushButton* button, std::size_t offer, const QString& text) {
    button->setText(text);
    button->setAccessibleName(QString(offers[offer].label) + ", " + text);
}

}  // namespace

Shop::Shop(World& world) : world_(world) {}

void Shop::el_shop() {
    if (shopcheck) shopcheck();
    togglewindow(shopwinningdoes, shop, [this] { open(); });
}

void Shop::open() {
    shop = gamewindow(world_.button, "Shop", QAccessible::Dialog);
    shop->setAccessibleName("Shop");
    QGridLayout* grid = fittedgrid(shop);
    for (std::size_t i = 0; i < offers.size(); ++i) {
        const int col = static_cast<int>(i);
        auto* label = new QLabel(offers[i].label);
        label->setObjectName(columns[i].label);
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(padded(label, 10, 0), 0, col, Qt::AlignCenter);
        priceb[i] = pushbutton({}, columns[i].button);
        settext(priceb[i], i, pricetext(world_.game.price(i)));
        QObject::connect(priceb[i], &QPushButton::clicked, shop,
                         [this, action = columns[i].action] { (this->*action)(); });
        grid->addWidget(padded(priceb[i], 10, 0), 1, col, Qt::AlignCenter);
    }
    QPushButton* close_button = pushbutton("Close Shop", "close_button");
    QObject::connect(close_button, &QPushButton::clicked, shop, [this] { close_shop(); });
    grid->addWidget(padded(close_button, 0, 5), 2, 1, Qt::AlignCenter);
    placeat(shop, {world_.anchors.sxpos, world_.anchors.sypos});
    showontop(shop);
}

void Shop::buy(std::size_t offer) {
    const QPointer<QPushButton> button = priceb[offer];
    if (!button) return;
    const Purchase outcome = world_.game.buy(offer);
    if (outcome.bought) {
        settext(button, offer, pricetext(outcome.price));
        return;
    }
    settext(button, offer, "Broke, L");
    // Only the very button that was pressed: a shop closed since, even one
    // opened again, keeps its own texts.
    world_.timers.after(1000, [button, offer, text = pricetext(outcome.price)] {
        if (button) settext(button, offer, text);
    });
}

void Shop::close_shop() { closetoggled(shopwinningdoes, shop); }
