#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "AbstractBackground.hpp"
#include "Base/ClassIdentity.hpp"

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief The plainest background: one colour, its average colour, with the photometry of any background. It draws
	 * nothing itself (no geometry, no material); the scene takes its colour for the ambient light. JSON: the photometry
	 * keys and "Color", which wins over "AverageColor".
	 * @note No container makes it: a host constructs it and loads it on its own thread. Messages go under
	 * "ColorBackgroundResource" (photometry under "AbstractBackground").
	 */
	class ColorBackgroundResource final : public AbstractBackground
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("ColorBackgroundResource");
			static constexpr uint8_t Complexity{0};

			ColorBackgroundResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept
				: AbstractBackground{serviceProvider, std::move(name), flags}
			{
			}

			/** @brief The default background: magenta, the default photometry otherwise. */
			bool load () override;

			using AbstractBackground::load;

			/** @brief The photometry, then "Color"; false (traced) when the photometry is refused. */
			bool load (const Json::Value & data) override;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override { return sizeof(*this); }

			/** @brief Marks the background ready. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			[[nodiscard]]
			const Geometry::Interface * geometry (uint32_t /*levelOfDetail*/ = 0) const noexcept override { return nullptr; }

			[[nodiscard]]
			const Material::Interface * material (uint32_t /*layerIndex*/) const noexcept override { return nullptr; }
	};
}
