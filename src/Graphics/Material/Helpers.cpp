/*
 * Turns fragments of material descriptions into floats, colours and enum values. Whatever ends up
 * as a float passes through finiteFloat(), which makes it the one place where range and type are
 * decided. parseComponentBase() checks only the shape of a component and hands its "Data" back
 * unconverted, leaving parseValueComponent() or parseColorComponent() to do the reading. The enum
 * readers compare the text with a fixed list before converting it, so unknown words come back as
 * nothing.
 */
#include "Helpers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "Tracer.hpp"

namespace Ovl::Graphics::Material
{
	std::optional< float >
	finiteFloat (const Json::Value & value) noexcept
	{
		if ( !value.isNumeric() )
		{
			return std::nullopt;
		}

		const double number = value.asDouble();

		// The range is tested on the double, because casting a value beyond the float range is
		// undefined. 1e39 is finite as a double, yet gives nothing here.
		if ( !std::isfinite(number) || std::abs(number) > LargestFloat )
		{
			return std::nullopt;
		}

		return static_cast< float >(number);
	}

	bool
	parseComponentBase (const Json::Value & description, const char * componentName, FillingType & fillingType, Json::Value & componentData, bool resultWhenAbsent)
	{
		// Written before any check, so an early return leaves None instead of the caller's old
		// value. componentData is only written on the paths that found a component: with
		// resultWhenAbsent true, the method can return true and leave it untouched, so the type
		// has to be looked at first.
		fillingType = FillingType::None;

		if ( !description.isObject() || !description.isMember(componentName) )
		{
			return resultWhenAbsent;
		}

		const auto & component = description[componentName];

		if ( !component.isObject() )
		{
			TraceError{HelpersTracerTag} << "The component '" << componentName << "' JSON structure is not an object !";

			return false;
		}

		if ( !component.isMember("Type") || !component["Type"].isString() )
		{
			TraceError{HelpersTracerTag} << "The key '" << "Type" << "' from component '" << componentName << "' JSON structure is not present or not a string !";

			return false;
		}

		fillingType = to_FillingType(component["Type"].asString());

		switch ( fillingType )
		{
			case FillingType::None :
				return resultWhenAbsent;

			case FillingType::Automatic :
				// "Automatic" needs no "Data" key, hence the return ahead of that check.
				componentData = component;

				return true;

			default :
				break;
		}

		if ( !component.isMember("Data") )
		{
			TraceError{HelpersTracerTag} << "The key '" << "Data" << "' from component '" << componentName << "' JSON structure is not present !";

			return false;
		}

		const auto & data = component["Data"];

		// Only the JSON kind is checked from here on. A "Value" of 1e39 or a "Color" of two
		// elements passes, and is answered later by parseValueComponent() with 0 or by
		// parseColorComponent() with opaque black.
		if ( fillingType == FillingType::Value )
		{
			if ( !data.isNumeric() )
			{
				TraceError{HelpersTracerTag} << "The key '" << "Data" << "' from component '" << componentName << "' with Type 'Value' must be numeric !";

				return false;
			}
		}
		else if ( fillingType == FillingType::Color )
		{
			if ( !data.isArray() )
			{
				TraceError{HelpersTracerTag} << "The key '" << "Data" << "' from component '" << componentName << "' with Type 'Color' must be an array !";

				return false;
			}
		}
		else if ( !data.isObject() )
		{
			TraceError{HelpersTracerTag} << "The key '" << "Data" << "' from component '" << componentName << "' must be an object !";

			return false;
		}

		componentData = data;

		return true;
	}

	float
	parseValueComponent (const Json::Value & value)
	{
		if ( const auto number = finiteFloat(value); number.has_value() )
		{
			return *number;
		}

		TraceError{HelpersTracerTag} << "The Json value is not a finite number !";

		return 0.0F;
	}

	Base::PixelFactory::Color< float >
	parseColorComponent (const Json::Value & value, std::string_view where)
	{
		const auto place = where.empty() ? std::string{} : " (" + std::string{where} + ")";

		std::array< float, 4 > channels{0.0F, 0.0F, 0.0F, 1.0F};

		if ( !value.isArray() || value.size() < 3 )
		{
			TraceError{HelpersTracerTag} << "Json value is not an array or invalid !" << place;

			return {channels[0], channels[1], channels[2], channels[3]};
		}

		// The cap keeps the index inside the four channels: six elements are read as four. With
		// three, the loop ends before index 3 and alpha keeps its initial 1.
		const auto count = std::min< Json::ArrayIndex >(value.size(), 4);

		for ( Json::ArrayIndex index = 0; index < count; ++index )
		{
			const auto number = finiteFloat(value[index]);

			if ( !number.has_value() )
			{
				TraceError{HelpersTracerTag} << "Json array #" << index << " value is not a finite number !" << place;

				// Later elements are not tried: [0.5, "x", 0.2, 0.3] gives (0.5, 0, 0, 1).
				break;
			}

			channels[index] = *number;
		}

		return {channels[0], channels[1], channels[2], channels[3]};
	}

	bool
	getComponentAsValue (const Json::Value & description, const char * key, float & value)
	{
		if ( !description.isObject() || !description.isMember(key) )
		{
			return false;
		}

		const auto & component = description[key];

		// The short form, a bare number. Strings, arrays and null come here too and are refused by
		// finiteFloat(). On every false return the caller's value is left as it was, so it can
		// hold a default beforehand.
		if ( !component.isObject() )
		{
			const auto number = finiteFloat(component);

			if ( !number.has_value() )
			{
				TraceError{"Interface"} << "The '" << key << "' key in Json structure is not a finite number ! ";

				return false;
			}

			value = *number;

			return true;
		}

		// Reading a missing key of a const Json::Value yields a null value, so an absent "Type"
		// fails isString() and an absent "Data" is refused by finiteFloat() below.
		if ( !component["Type"].isString() || component["Type"].asString() != "Value" )
		{
			return false;
		}

		const auto number = finiteFloat(component["Data"]);

		if ( !number.has_value() )
		{
			return false;
		}

		value = *number;

		return true;
	}

	std::optional< FillingType >
	getFillingTypeFromJSON (const Json::Value & value)
	{
		// "Automatic" is not in the list, although parseComponentBase() handles it. The comparison
		// is exact, so "color" matches nothing.
		static constexpr std::array< std::string_view, 9 > Names{"None", "Value", "Color", "Gradient", "Texture", "VolumeTexture", "Cubemap", "AnimatedTexture", "AlphaChannelAsValue"};

		// isObject() has to come first: looking up a string key in a number, string or array is an
		// error in JsonCpp.
		if ( !value.isObject() || !value["Type"].isString() )
		{
			return std::nullopt;
		}

		const auto text = value["Type"].asString();

		for ( const auto name : Names )
		{
			if ( text == name )
			{
				return to_FillingType(text);
			}
		}

		return std::nullopt;
	}

	std::optional< BlendingMode >
	getBlendingModeFromJSON (const Json::Value & value)
	{
		static constexpr std::array< std::string_view, 5 > Names{"Normal", "Add", "Multiply", "None", "Screen"};

		if ( !value.isObject() || !value["BlendingMode"].isString() )
		{
			return std::nullopt;
		}

		const auto text = value["BlendingMode"].asString();

		if ( std::ranges::find(Names, std::string_view{text}) == Names.end() )
		{
			return std::nullopt;
		}

		if ( text == "Screen" )
		{
			TraceWarning{HelpersTracerTag} << "The '" << "BlendingMode" << "' value '" << "Screen" << "' is obsolete: that operator is undefined in an HDR (nits) target and subtracts the background instead of screening it. Loading it as '" << "Add" << "'. Update the material manifest.";
		}

		return to_BlendingMode(text);
	}
}
