/*
 * Fills a list of stars from a JSON document and turns each entry's angles into a unit vector. The
 * file overload reads the document and the JSON overload takes one already read; both hand it to
 * parse(), which does all the checking and logging of its content. parse() tests the document's
 * kind before it touches the members, then drops unusable entries one by one through numberIn().
 * The overload without arguments gives an empty catalogue. Each load starts with
 * initializeEnqueuing() and, once that passes, ends with setLoadSuccess().
 */
#include "StarCatalogueResource.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "Base/FastJSON.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		constexpr double DegreesToRadians{0.017453292519943295};
		/* The nesting depth at which a document is refused: a catalogue is three levels deep. */
		constexpr int32_t StackLimit{64};

		/* A finite number within [low, high] that fits a float when asked; nothing otherwise. */
		std::optional< double >
		numberIn (const Json::Value & value, double low, double high, bool asFloat) noexcept
		{
			// Booleans are refused by name so that true cannot pass for the number 1.
			if ( !value.isNumeric() || value.isBool() )
			{
				return std::nullopt;
			}

			auto number = value.asDouble();

			if ( !std::isfinite(number) )
			{
				return std::nullopt;
			}

			if ( asFloat )
			{
				// The range test must precede the cast: converting a double too large for a float
				// is undefined behaviour.
				if ( std::abs(number) > static_cast< double >(std::numeric_limits< float >::max()) )
				{
					return std::nullopt;
				}

				/* Compared as floats: the stored value against the bounds as floats hold them (-0.6 is below -0.6 in double). */
				const auto converted = static_cast< float >(number);

				if ( converted < static_cast< float >(low) || converted > static_cast< float >(high) )
				{
					return std::nullopt;
				}

				// Widened back to double, which is exact, so the caller's cast to float gives the
				// very value that was compared.
				return static_cast< double >(converted);
			}

			// Both bounds are included: a right ascension of 360 is kept and points the same way
			// as 0.
			if ( number < low || number > high )
			{
				return std::nullopt;
			}

			return number;
		}
	}

	bool
	StarCatalogueResource::load ()
	{
		// A refusal here leaves the members untouched and does not go through setLoadSuccess().
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_stars.clear();
		m_displayName = this->name();
		m_credit.clear();

		return this->setLoadSuccess(true);
	}

	bool
	StarCatalogueResource::load (const std::filesystem::path & filepath)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		std::error_code error;

		// The error_code overload does not throw; a missing path or a folder gives false and ends
		// in the same error.
		if ( !std::filesystem::is_regular_file(filepath, error) )
		{
			TraceError{ClassId} << "Unable to open the star catalogue '" << filepath.string() << "' !";

			return this->setLoadSuccess(false);
		}

		const auto root = Base::FastJSON::getRootFromFile(filepath, StackLimit, true);

		if ( !root.has_value() )
		{
			TraceError{ClassId} << "Failed to parse the star catalogue '" << filepath.string() << "': the file cannot be read or is not valid JSON.";

			return this->setLoadSuccess(false);
		}

		return this->setLoadSuccess(this->parse(*root));
	}

	bool
	StarCatalogueResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		return this->setLoadSuccess(this->parse(data));
	}

	bool
	StarCatalogueResource::parse (const Json::Value & root)
	{
		/* Step 1. */
		if ( !root.isObject() )
		{
			TraceError{ClassId} << "The star catalogue '" << this->name() << "' is not a JSON object !";

			return false;
		}

		/* Step 2. */
		const auto & format = root["format"];
		// A const JSON object yields a null value for a missing key, so absent fields fail the
		// checks below without being added to the document.
		const auto version = Base::FastJSON::asValue< int >(root["version"]);

		if ( !format.isString() || format.asString() != FormatName || version != FormatVersion )
		{
			TraceError{ClassId} << "The star catalogue '" << this->name() << "' is not an " << FormatName << " v" << FormatVersion << " document !";

			return false;
		}

		/* Step 3. */
		const auto & entries = root["stars"];

		if ( !entries.isArray() )
		{
			TraceError{ClassId} << "The star catalogue '" << this->name() << "' has no 'stars' array !";

			return false;
		}

		/* Steps 4 and 5. */
		m_stars.clear();
		// Clearing waits until the document has passed its checks: one refused above leaves the
		// earlier stars, name and credit in place.
		m_stars.reserve(entries.size());
		size_t refused{0};

		for ( const auto & entry : entries )
		{
			// Elements past the fourth are ignored, so a longer entry is still accepted.
			if ( !entry.isArray() || entry.size() < 4 )
			{
				++refused;
				continue;
			}

			const auto rightAscension = numberIn(entry[0], 0.0, 360.0, false);
			const auto declination = numberIn(entry[1], -90.0, 90.0, false);
			const auto magnitude = numberIn(entry[2], -27.0, 30.0, true);
			const auto colorIndex = numberIn(entry[3], -0.6, 6.0, true);

			if ( !rightAscension || !declination || !magnitude || !colorIndex )
			{
				++refused;
				continue;
			}

			// With a right ascension of 90 and a declination of 0, alpha is about 1.5708 and delta
			// 0, which gives a direction of about (0, 1, 0).
			const auto alpha = *rightAscension * DegreesToRadians;
			const auto delta = *declination * DegreesToRadians;

			Star star;
			// The products are computed in double and narrowed last, which keeps the length within
			// float rounding of 1.
			star.direction = {static_cast< float >(std::cos(delta) * std::cos(alpha)), static_cast< float >(std::cos(delta) * std::sin(alpha)), static_cast< float >(std::sin(delta))};
			star.magnitude = static_cast< float >(*magnitude);
			star.colorIndex = static_cast< float >(*colorIndex);
			m_stars.push_back(star);
		}

		/* Step 6. */
		m_displayName = root["name"].isString() ? root["name"].asString() : this->name();
		m_credit = root["credit"].isString() ? root["credit"].asString() : std::string{};

		/* Steps 7 and 8. */
		if ( refused > 0 )
		{
			TraceWarning{ClassId} << "The star catalogue '" << this->name() << "' refused " << refused << " malformed or out-of-range entries.";
		}

		TraceInfo{ClassId} << "Star catalogue '" << m_displayName << "': " << m_stars.size() << " stars.";

		// Refused entries do not fail the load, even when none is left: the result is then an
		// empty list.
		return true;
	}
}
