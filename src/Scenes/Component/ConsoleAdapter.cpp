#include "ConsoleAdapter.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "AbstractRibbon.hpp"
#include "Base/FastJSON.hpp"
#include "Base/Severity.hpp"
#include "Console/Output.hpp"
#include "EntityAddressing.hpp"

namespace Ovl::Scenes::Component
{
	Console::CommandResult
	withComponent (const ActiveSceneAccess & access, const std::string & entityAddress, const std::string & componentName, const ComponentAction & action) noexcept
	{
		auto reply = Console::CommandResult::error("No active scene !");

		access([&] (Scene & scene) {
			std::shared_ptr< Abstract > component;
			std::string error;

			if ( !resolveComponent(scene, entityAddress, componentName, component, error) )
			{
				reply = Console::CommandResult::error(std::move(error));

				return;
			}

			reply = action(*component);
		});

		return reply;
	}

	Console::CommandResult
	changedState (std::string message, std::string text) noexcept
	{
		Console::Output state{Base::Severity::Info, std::move(text)};
		state.kind = Console::OutputKind::Json;

		return Console::CommandResult::success(std::move(message)).add(std::move(state));
	}

	Json::Value
	toJSON (const Base::Math::Vector< 3, float > & vector) noexcept
	{
		Json::Value array{Json::arrayValue};
		array.append(static_cast< double >(vector[0]));
		array.append(static_cast< double >(vector[1]));
		array.append(static_cast< double >(vector[2]));

		return array;
	}

	std::string
	stateText (const Json::Value & value) noexcept
	{
		return Base::FastJSON::stringify(value, StateSignificantDigits);
	}

	Console::Parameter
	entityParameter (const std::string & noun) noexcept
	{
		return {"entity", "The address of the entity of the active scene that holds " + noun + ": its name when unique, else the shortest unique path suffix (Parent/Child); SceneManager listEntities() gives every entity's address."};
	}

	Console::Parameter
	componentParameter (const std::string & typeWord) noexcept
	{
		return {"component", "The " + typeWord + " component's name on that entity (SceneManager listEntityComponents(entity) lists them)."};
	}

	std::string
	namedComponent (std::string_view label, const Abstract & component, std::string_view rest) noexcept
	{
		std::string text{label};
		text.append(" '").append(component.name()).append("'").append(rest);

		return text;
	}

	Console::CommandResult
	curveRefused (std::string_view label, const AbstractRibbon & ribbon) noexcept
	{
		return Console::CommandResult::error(namedComponent(label, ribbon, " keeps its curve: the new one would be drawn with more than " + std::to_string(RibbonCurve::MaximumPoints) + " points (raise the tolerance or give fewer points)."));
	}

	bool
	finiteNotNegative (float value) noexcept
	{
		return std::isfinite(value) && value >= 0.0F;
	}

	bool
	finitePositive (float value) noexcept
	{
		return std::isfinite(value) && value > 0.0F;
	}

	bool
	unitInterval (float value) noexcept
	{
		return value >= 0.0F && value <= 1.0F;
	}

	std::string
	fixedSixDecimals (double value) noexcept
	{
		return fixedDecimals(value, 6);
	}

	std::string
	fixedDecimals (double value, int decimals) noexcept
	{
		std::ostringstream text;
		text.imbue(std::locale::classic());
		text << std::fixed << std::setprecision(decimals) << value;

		return text.str();
	}

	namespace
	{
		/** @brief What may stand between two numbers of a point: blanks and commas (a comma reads as a blank). */
		[[nodiscard]]
		bool
		isSeparator (char character) noexcept
		{
			return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == ',';
		}

		/** @brief Reads one finite number after separators, moving the cursor past it; false when none is there. */
		[[nodiscard]]
		bool
		readNumber (const char *& cursor, const char * end, float & value) noexcept
		{
			while ( cursor != end && isSeparator(*cursor) )
			{
				++cursor;
			}

			/* from_chars takes a minus sign only. */
			const bool plus = cursor != end && *cursor == '+';
			const char * start = plus ? cursor + 1 : cursor;

			if ( plus && start != end && *start == '-' )
			{
				return false;
			}

			const auto [stop, error] = std::from_chars(start, end, value, std::chars_format::general);

			if ( error != std::errc{} || !std::isfinite(value) )
			{
				return false;
			}

			cursor = stop;

			return true;
		}

		/** @brief Whether a segment holds nothing but spaces and tabs once its commas read as blanks. */
		[[nodiscard]]
		bool
		isEmptySegment (const char * begin, const char * end) noexcept
		{
			return std::all_of(begin, end, [] (char character) {
				return character == ' ' || character == '\t' || character == ',';
			});
		}
	}

	std::optional< std::vector< Base::Math::Vector< 3, float > > >
	parsePointList (const std::string & text) noexcept
	{
		std::vector< Base::Math::Vector< 3, float > > points;

		/* Each segment is read in place: its commas are skipped as blanks, which is reading it with commas replaced. */
		const char * begin = text.data();
		const char * const textEnd = text.data() + text.size();

		while ( begin < textEnd )
		{
			const auto * semicolon = static_cast< const char * >(std::memchr(begin, ';', static_cast< size_t >(textEnd - begin)));
			const char * finish = semicolon != nullptr ? semicolon : textEnd;
			const char * cursor = begin;
			std::array< float, 3 > values{};

			if ( readNumber(cursor, finish, values[0]) && readNumber(cursor, finish, values[1]) && readNumber(cursor, finish, values[2]) )
			{
				points.emplace_back(values[0], values[1], values[2]);
			}
			else if ( !isEmptySegment(begin, finish) )
			{
				return std::nullopt;
			}

			if ( finish == textEnd )
			{
				break;
			}

			begin = finish + 1;
		}

		return points;
	}
}
