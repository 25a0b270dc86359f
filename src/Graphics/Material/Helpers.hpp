#pragma once

#include <string_view>
#include <optional>

#include <json/value.h>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/Types.hpp"

/* The readers of the JSON forms that several materials share: a component (a value, a colour or a texture
 * description), a filling type and a blending mode. None of them throws; errors are traced under "MaterialHelpers"
 * and answered with a neutral value. Any thread. */

namespace Ovl::Graphics::Material
{
	/** @brief The trace tag of the readers. */
	constexpr auto HelpersTracerTag{"MaterialHelpers"};

	/** @brief The largest finite float, the bound of every float read from a description. */
	constexpr double LargestFloat{3.40282346638528859811704183484516925e+38};

	/** @brief A JSON number that a float holds without becoming infinite; nothing (silently) for anything else. */
	[[nodiscard]]
	std::optional< float > finiteFloat (const Json::Value & value) noexcept;

	/**
	 * @brief Reads the "Type" and "Data" of the component named componentName in a description.
	 * @return resultWhenAbsent when the component is absent or its type is None (type None); false (traced) when the
	 * component is not an object, has no string "Type", or its "Data" is missing or of the wrong JSON type; true otherwise,
	 * with the whole component as data for "Automatic".
	 */
	bool parseComponentBase (const Json::Value & description, const char * componentName, FillingType & fillingType, Json::Value & componentData, bool resultWhenAbsent);

	/** @brief A finite number within float range as a float; 0 (traced) for anything else. */
	[[nodiscard]]
	float parseValueComponent (const Json::Value & value);

	/**
	 * @brief An array of 3 or 4 (or more, ignored) numbers as a colour, alpha 1 by default. Fewer than 3 elements give
	 * opaque black; the first element that is not a finite float stops the reading (traced), keeping what was read.
	 * @param where What the messages name after their text, when known ("the key 'Sheen/Color' of the material 'Velvet'").
	 */
	[[nodiscard]]
	Base::PixelFactory::Color< float > parseColorComponent (const Json::Value & value, std::string_view where = {});

	/**
	 * @brief Reads a component given as a plain number or as a "Value" component object.
	 * @return false when absent (silently), not a finite float (traced), or an object of another type (silently).
	 */
	bool getComponentAsValue (const Json::Value & description, const char * key, float & value);

	/** @brief The filling type of an object's string "Type" ("None" included); nothing for "Automatic" and anything else. */
	[[nodiscard]]
	std::optional< FillingType > getFillingTypeFromJSON (const Json::Value & value);

	/**
	 * @brief The blending mode of an object's string "BlendingMode" ("Normal", "Add", "Multiply", "None", "Screen").
	 * The obsolete "Screen" is read as Add with a warning; any other text or case gives nothing, silently.
	 */
	[[nodiscard]]
	std::optional< BlendingMode > getBlendingModeFromJSON (const Json::Value & value);
}
