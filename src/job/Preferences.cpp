/*
 * Carries the seven options between the application settings and a plain record, and hands out the
 * four that decide the job order as a value of their own. The fields are copied one by one in each
 * function. A new option therefore has to be added to load, save and the comparison, and to
 * jobOrder as well if it changes the job.
 */
#include "job/Preferences.h"

#include "app/AppSettings.h"

bool Preferences::JobOrder::operator==(const JobOrder &other) const
{
    return engraveFirst == other.engraveFirst && innerFirst == other.innerFirst
        && reduceTravel == other.reduceTravel && orderByGroup == other.orderByGroup;
}

Preferences Preferences::load()
{
    Preferences record;
    record.engraveFirst = AppSettings::engraveFirst();
    record.innerFirst = AppSettings::innerFirst();
    record.reduceTravel = AppSettings::reduceTravel();
    record.orderByGroup = AppSettings::orderByGroup();
    record.svgPixelsPerInch = AppSettings::svgPixelsPerInch();
    record.importCleanup = AppSettings::importCleanup();
    record.svgDistinctColours = AppSettings::svgDistinctColours();
    return record;
}

void Preferences::save() const
{
    AppSettings::setEngraveFirst(engraveFirst);
    AppSettings::setInnerFirst(innerFirst);
    AppSettings::setReduceTravel(reduceTravel);
    AppSettings::setOrderByGroup(orderByGroup);
    AppSettings::setSvgPixelsPerInch(svgPixelsPerInch);
    AppSettings::setImportCleanup(importCleanup);
    AppSettings::setSvgDistinctColours(svgDistinctColours);
}

Preferences::JobOrder Preferences::jobOrder() const
{
    JobOrder order;
    order.engraveFirst = engraveFirst;
    order.innerFirst = innerFirst;
    order.reduceTravel = reduceTravel;
    order.orderByGroup = orderByGroup;
    return order;
}

bool Preferences::operator==(const Preferences &other) const
{
    // The resolution is compared exactly, which suits a value picked from fixed choices such as 72
    // and 96.
    return jobOrder() == other.jobOrder() && svgPixelsPerInch == other.svgPixelsPerInch
        && importCleanup == other.importCleanup && svgDistinctColours == other.svgDistinctColours;
}
