#include "CelestialClock.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>

#include "Base/Contract.hpp"
#include "Tracer.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief Enough digits for a Julian day's fraction of a second and a time scale's last bit. */
		constexpr int ValuePrecision{12};

		/** @brief The solar day of a planet: its sidereal day when the star is held still (orbital period 0). */
		[[nodiscard]]
		double
		solarDayOf (double siderealDay, double orbitalPeriod) noexcept
		{
			if ( orbitalPeriod <= 0.0 )
			{
				return siderealDay;
			}

			return 1.0 / (1.0 / siderealDay - 1.0 / orbitalPeriod);
		}

		[[nodiscard]]
		bool
		isCalendarInstant (double julianDay) noexcept
		{
			return std::isfinite(julianDay) && julianDay >= CelestialClock::FirstCalendarInstant && julianDay < CelestialClock::CalendarEnd;
		}

		/** @brief floor(value) as a 64-bit integer, held within its range (0 for NaN). */
		[[nodiscard]]
		int64_t
		saturatedFloor (double value) noexcept
		{
			/* 2^63 is exact in double precision; every double below it and at or above -2^63 converts. */
			constexpr double Limit{9223372036854775808.0};

			if ( std::isnan(value) )
			{
				return 0;
			}

			const double floored = std::floor(value);

			if ( floored >= Limit )
			{
				return std::numeric_limits< int64_t >::max();
			}

			if ( floored < -Limit )
			{
				return std::numeric_limits< int64_t >::min();
			}

			return static_cast< int64_t >(floored);
		}
	}

	CelestialClock::CelestialClock (std::string name, AbstractEntity & parentEntity) noexcept
		: Abstract{std::move(name), parentEntity},
		m_solarDay{solarDayOf(m_options.siderealDay, m_options.orbitalPeriod)}
	{
		const Base::MutexLock lock{m_timeMutex};

		this->setDateLocked(m_options.planetDay, m_options.planetTimeOfDay);

		TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' computes no sky yet (its astronomy is not built): it publishes the sky it is given.";
	}

	CelestialClock::Options
	CelestialClock::validated (Options options) const noexcept
	{
		const std::string prefix{"The celestial clock '" + this->name() + "' "};

		/* The planet. */
		if ( !std::isfinite(options.siderealDay) || options.siderealDay <= 0.0 )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes Earth's sidereal day, " << EarthSiderealDay << " s, in place of " << options.siderealDay << " s.";
			options.siderealDay = EarthSiderealDay;
		}

		if ( std::isnan(options.orbitalPeriod) || options.orbitalPeriod < 0.0 || (options.orbitalPeriod > 0.0 && options.orbitalPeriod <= options.siderealDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds its star still (orbital period 0): an orbital period of " << options.orbitalPeriod << " s is negative, not a number or no longer than the sidereal day.";
			options.orbitalPeriod = 0.0;
		}

		if ( !std::isfinite(options.axialTilt) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes an axial tilt of 0 in place of " << options.axialTilt << " rad.";
			options.axialTilt = 0.0;
		}

		if ( std::isnan(options.eccentricity) || options.eccentricity < 0.0 || options.eccentricity > 0.99 )
		{
			const double held = std::isnan(options.eccentricity) ? 0.0 : std::clamp(options.eccentricity, 0.0, 0.99);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds the eccentricity " << options.eccentricity << " to " << held << " (0 to 0.99).";
			options.eccentricity = held;
		}

		if ( !(options.semiMajorAxis > 0.0) || !std::isfinite(options.semiMajorAxis) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a semi-major axis of 1 AU in place of " << options.semiMajorAxis << " AU.";
			options.semiMajorAxis = 1.0;
		}

		/* The observer. */
		if ( std::isnan(options.latitude) || options.latitude < -90.0F || options.latitude > 90.0F )
		{
			const float held = std::isnan(options.latitude) ? 0.0F : std::clamp(options.latitude, -90.0F, 90.0F);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "holds the latitude " << options.latitude << "° to " << held << "° (-90 to 90).";
			options.latitude = held;
		}

		if ( !std::isfinite(options.longitude) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the longitude 0° in place of " << options.longitude << "°.";
			options.longitude = 0.0F;
		}

		if ( const float wrapped = std::remainder(options.longitude, 360.0F); wrapped != options.longitude )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the longitude " << options.longitude << "° as " << wrapped << "° (-180 to 180).";
			options.longitude = wrapped;
		}

		/* The time. */
		if ( options.calendar && options.planetName != "Earth" )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "stays on the planet model: only \"Earth\" has a calendar, not \"" << options.planetName << "\".";
			options.calendar = false;
		}

		if ( !isCalendarInstant(options.calendarInstant) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes J2000.0 (JD " << J2000 << ") in place of the instant JD " << options.calendarInstant << " (non-finite or outside the Gregorian range).";
			options.calendarInstant = J2000;
		}

		if ( !std::isfinite(options.planetDay) || std::abs(options.planetDay) > PlanetModelDayLimit )
		{
			const double held = std::isnan(options.planetDay) ? 0.0 : std::clamp(options.planetDay, -PlanetModelDayLimit, PlanetModelDayLimit);
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes the day " << held << " in place of " << options.planetDay << " (the planet model counts ±" << PlanetModelDayLimit << " days).";
			options.planetDay = held;
		}

		if ( !std::isfinite(options.planetTimeOfDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes noon (0.5) in place of the time of day " << options.planetTimeOfDay << ".";
			options.planetTimeOfDay = 0.5;
		}

		if ( !std::isfinite(options.timeScale) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "stands still (time scale 0) in place of the time scale " << options.timeScale << ".";
			options.timeScale = 0.0F;
		}

		/* The photometry. */
		if ( !(options.zenithIlluminance >= 0.0F) || !std::isfinite(options.zenithIlluminance) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a zenith illuminance of 0 lx in place of " << options.zenithIlluminance << " lx.";
			options.zenithIlluminance = 0.0F;
		}

		if ( !(options.extinction >= 0.0F) || !std::isfinite(options.extinction) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes an extinction of 0 in place of " << options.extinction << ".";
			options.extinction = 0.0F;
		}

		const Options defaults{};

		if ( !(options.zenithColorTemperature > 0.0F) || !std::isfinite(options.zenithColorTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a zenith colour temperature of " << defaults.zenithColorTemperature << " K in place of " << options.zenithColorTemperature << " K.";
			options.zenithColorTemperature = defaults.zenithColorTemperature;
		}

		if ( !(options.horizonColorTemperature > 0.0F) || !std::isfinite(options.horizonColorTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a horizon colour temperature of " << defaults.horizonColorTemperature << " K in place of " << options.horizonColorTemperature << " K.";
			options.horizonColorTemperature = defaults.horizonColorTemperature;
		}

		if ( !(options.starIlluminance > 0.0F) || !std::isfinite(options.starIlluminance) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a star illuminance at 1 AU of " << defaults.starIlluminance << " lx in place of " << options.starIlluminance << " lx.";
			options.starIlluminance = defaults.starIlluminance;
		}

		if ( !(options.starTemperature > 0.0F) || !std::isfinite(options.starTemperature) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << prefix << "takes a star temperature of " << defaults.starTemperature << " K in place of " << options.starTemperature << " K.";
			options.starTemperature = defaults.starTemperature;
		}

		return options;
	}

	void
	CelestialClock::configure (const Options & options) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		m_options = this->validated(options);
		m_onCalendar = m_options.calendar;
		m_solarDay = solarDayOf(m_options.siderealDay, m_options.orbitalPeriod);

		if ( m_onCalendar )
		{
			this->setInstantLocked(m_options.calendarInstant);
		}
		else
		{
			this->setDateLocked(m_options.planetDay, m_options.planetTimeOfDay);
		}
	}

	CelestialClock::Options
	CelestialClock::options () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_options;
	}

	bool
	CelestialClock::isOnCalendar () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_onCalendar;
	}

	double
	CelestialClock::solarDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_solarDay;
	}

	double
	CelestialClock::timeLocked () const noexcept
	{
		const auto cycles = static_cast< double >(m_cycleCount.load() - m_originCycle);

		return m_originSeconds + cycles * static_cast< double >(m_options.timeScale) / CyclesPerSecond;
	}

	double
	CelestialClock::dayCoordinateLocked () const noexcept
	{
		if ( m_onCalendar )
		{
			return this->timeLocked() / SecondsPerDay + J2000 + static_cast< double >(m_options.longitude) / 360.0 + 0.5;
		}

		return this->timeLocked() / m_solarDay + 0.5;
	}

	void
	CelestialClock::restartAtLocked (double seconds) noexcept
	{
		m_originSeconds = seconds;
		m_originCycle = m_cycleCount.load();
	}

	bool
	CelestialClock::setInstant (double julianDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return this->setInstantLocked(julianDay);
	}

	bool
	CelestialClock::setInstantLocked (double julianDay) noexcept
	{
		if ( !m_onCalendar )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' is not on the calendar: an instant means nothing there (setDate()).";

			return false;
		}

		if ( !isCalendarInstant(julianDay) )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' refused the instant JD " << julianDay << " (non-finite or outside the Gregorian range).";

			return false;
		}

		this->restartAtLocked((julianDay - J2000) * SecondsPerDay);

		return true;
	}

	void
	CelestialClock::setDate (double day, double timeOfDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		this->setDateLocked(day, timeOfDay);
	}

	void
	CelestialClock::setDateLocked (double day, double timeOfDay) noexcept
	{
		if ( !std::isfinite(day) || !std::isfinite(timeOfDay) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused a non-finite date.";

			return;
		}

		if ( m_onCalendar )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' is on the calendar: a day since the equinox means nothing there (setInstant()).";

			return;
		}

		if ( std::abs(day) > PlanetModelDayLimit )
		{
			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' refused the day " << day << " (the planet model counts ±" << PlanetModelDayLimit << " days).";

			return;
		}

		this->restartAtLocked((timeOfDay - std::floor(timeOfDay) + day - 0.5) * m_solarDay);
	}

	void
	CelestialClock::setTimeOfDay (double timeOfDay) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		if ( !std::isfinite(timeOfDay) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused a non-finite time of day.";

			return;
		}

		const double fraction = timeOfDay - std::floor(timeOfDay);
		const double localDay = std::floor(this->dayCoordinateLocked());

		if ( m_onCalendar )
		{
			this->setInstantLocked(localDay + fraction - static_cast< double >(m_options.longitude) / 360.0 - 0.5);
		}
		else
		{
			this->setDateLocked(localDay, fraction);
		}
	}

	void
	CelestialClock::setTimeScale (float scale) noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		if ( !std::isfinite(scale) )
		{
			TraceWarning{ClassId} << "The celestial clock '" << this->name() << "' refused the time scale " << scale << ".";

			return;
		}

		this->restartAtLocked(this->timeLocked());
		m_options.timeScale = scale;
	}

	float
	CelestialClock::timeScale () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return m_options.timeScale;
	}

	int64_t
	CelestialClock::day () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return saturatedFloor(this->dayCoordinateLocked());
	}

	double
	CelestialClock::timeOfDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};
		const double coordinate = this->dayCoordinateLocked();

		return coordinate - std::floor(coordinate);
	}

	double
	CelestialClock::julianDay () const noexcept
	{
		const Base::MutexLock lock{m_timeMutex};

		return this->timeLocked() / SecondsPerDay + J2000;
	}

	void
	CelestialClock::stopAtRangeEndLocked () noexcept
	{
		if ( m_onCalendar )
		{
			const double julianDay = this->timeLocked() / SecondsPerDay + J2000;

			if ( isCalendarInstant(julianDay) )
			{
				return;
			}

			const double end = julianDay < FirstCalendarInstant ? FirstCalendarInstant : CalendarEnd;

			this->restartAtLocked((end - J2000) * SecondsPerDay);
			m_running.store(false);

			TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' stopped at the end of the calendar, JD " << end << " (time scale " << std::setprecision(6) << m_options.timeScale << ").";

			return;
		}

		const double days = this->timeLocked() / m_solarDay + 0.5;

		if ( std::abs(days) <= PlanetModelDayLimit )
		{
			return;
		}

		const double end = days < 0.0 ? -PlanetModelDayLimit : PlanetModelDayLimit;

		this->restartAtLocked((end - 0.5) * m_solarDay);
		m_running.store(false);

		TraceWarning{ClassId} << std::setprecision(ValuePrecision) << "The celestial clock '" << this->name() << "' stopped at the end of the planet model, day " << end << " (time scale " << std::setprecision(6) << m_options.timeScale << ").";
	}

	void
	CelestialClock::setSkyState (const SkyState & state) noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		m_skyState = state;
	}

	SkyState
	CelestialClock::skyState () const noexcept
	{
		const Base::MutexLock lock{m_skyMutex};

		return m_skyState;
	}

	void
	CelestialClock::processLogics (Scene & /*scene*/) noexcept
	{
		if ( !m_running.load() )
		{
			return;
		}

		const Base::MutexLock lock{m_timeMutex};

		m_cycleCount.fetch_add(1);

		this->stopAtRangeEndLocked();
	}

	void
	CelestialClock::publishStateForRendering (uint32_t slot) noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock publishes its sky into one of the three render-state slots (0 to 2) !");
		}

		const Base::MutexLock lock{m_skyMutex};

		m_publishedSkyStates[slot] = m_skyState;
	}

	const SkyState &
	CelestialClock::publishedSkyState (uint32_t slot) const noexcept
	{
		if ( slot >= RenderStateSlotCount )
		{
			Base::abortOnContractViolation(ClassId, "A celestial clock's sky is read from one of the three render-state slots (0 to 2) !");
		}

		return m_publishedSkyStates[slot];
	}
}
