#ifndef SIMREPLY_H
#define SIMREPLY_H

#include <QByteArray>

// One answer of the headset and how it goes onto the line.
struct SimReply
{
    enum Delivery { Whole, SingleBytes, NoiseFirst, Unplug };

    QByteArray bytes;
    Delivery delivery = Whole;
};

#endif // SIMREPLY_H
