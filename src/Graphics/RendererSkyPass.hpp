#pragma once

#include <memory>

#include "Graphics/SkyAtmosphere.hpp"
#include "Graphics/SkyEnvironment.hpp"
#include "Graphics/SkyStarField.hpp"

/* The decisions of the renderer's sky pass, as plain values: what a clock's sky state gives the atmosphere and the star
 * field, the grading a sky material asks for, and the adoption of a sky environment that changed a lot. */

namespace Ovl::Scenes
{
	class BindlessTextureSet;
	struct SkyState;
}

namespace Ovl::Vulkan
{
	class TextureInterface;
}

namespace Ovl::Graphics
{
	namespace Material
	{
		class SkyAtmosphereResource;
	}

	class StarCatalogueResource;

	/** @brief Lux at the observer of a point source of that apparent visual magnitude. Any thread. */
	[[nodiscard]]
	float illuminanceOfMagnitude (float magnitude) noexcept;

	/**
	 * @brief The atmosphere's inputs of a frame from a clock's sky state: the sun (its colour times its illuminance), at
	 * most four moons and eight planets. An invalid state gives the default inputs. Any thread.
	 */
	[[nodiscard]]
	SkyFrameInputs skyFrameInputsOf (const Scenes::SkyState & state) noexcept;

	/**
	 * @brief The star field of a frame: the catalogue when it is loaded and holds stars, the state's equatorial axes and
	 * at most eight planets as points; without such a catalogue or a valid state, an empty field. Any thread.
	 */
	[[nodiscard]]
	SkyStarField skyStarFieldOf (const Scenes::SkyState & state, const std::shared_ptr< const StarCatalogueResource > & catalogue) noexcept;

	/** @brief The sky material's tint, intensity and saturation; neutral without a material. Rendering thread. */
	[[nodiscard]]
	SkyEnvironment::Grading skyGradingOf (const Material::SkyAtmosphereResource * material);

	/**
	 * @brief Hands an immediate publication of the environment (a large change submitted this frame) to the scene's
	 * bindless set, over the environment cubemap it held: its lighting follows the new sky at once. Rendering thread.
	 * @return Whether the set adopted it (false without a publication, or when the set's cubemap changed meanwhile).
	 */
	bool adoptImmediateSkyEnvironment (Scenes::BindlessTextureSet & textures, const SkyEnvironment & environment, const std::shared_ptr< Vulkan::TextureInterface > & cubemap);
}
