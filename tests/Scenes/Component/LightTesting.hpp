#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Scenes/Component/AbstractLightEmitter.hpp"
#include "Scenes/Component/LightUniformRecords.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Tests
{
	/** @brief The entity that holds the lights of a test: standing at the origin, alive for the whole process. */
	inline Scenes::AbstractEntity &
	lightTestEntity ()
	{
		static Scenes::Scene scene{Tests::makeScene("LightTests")};
		static const auto entity = std::make_shared< EntityDouble >(scene, "LampPost");

		return *entity;
	}

	/** @brief A light of a type on the test entity, owned by a shared pointer as every video device is. */
	template< typename light_t, typename... arguments_t >
	std::shared_ptr< light_t >
	makeLight (const std::string & name, arguments_t &&... arguments)
	{
		return std::make_shared< light_t >(name, lightTestEntity(), std::forward< arguments_t >(arguments)...);
	}

	/** @brief Publishes the light into the slot and answers the bytes writeUniformBlock() wrote for it. */
	inline std::vector< std::byte >
	publishedBlock (Scenes::Component::AbstractLightEmitter & light, uint32_t slot = 0)
	{
		light.publishStateForRendering(slot);

		std::vector< std::byte > bytes(light.uniformBlockBytes(), std::byte{0xCD});
		EXPECT_TRUE(light.writeUniformBlock(slot, bytes));

		return bytes;
	}

	/** @brief The chromaticity (red, green, blue) ÷ Y of a colour, computed in double. */
	inline std::array< double, 3 >
	chromaticityOf (double red, double green, double blue)
	{
		const double luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;

		return {red / luminance, green / luminance, blue / luminance};
	}
}
