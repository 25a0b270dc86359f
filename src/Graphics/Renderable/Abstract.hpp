#pragma once

#include <cstdint>
#include <string>

#include "Base/FlagTrait.hpp"
#include "Base/NameableTrait.hpp"

namespace Ovl::Graphics
{
	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}
}

namespace Ovl::Graphics::Renderable
{
	/**
	 * @brief A renderable resource as the program generators see it: its geometry per level of detail, its material per
	 * layer, and its flag word.
	 * @note The accessors are read by the threads that generate programs; the renderable does not change them meanwhile.
	 */
	class Abstract : public Base::NameableTrait, public Base::FlagTrait< uint32_t >
	{
		public:

			/** @brief The renderable is a sprite facing the camera. */
			static constexpr uint32_t IsSprite{0x4};
			/** @brief The renderable is bent by the vegetation wind. */
			static constexpr uint32_t IsBentByWind{0x8};
			/** @brief The sprite turns about the vertical axis only. */
			static constexpr uint32_t IsUprightSprite{0x10};

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			~Abstract () override = default;

			/** @brief The number of layers (one material each). */
			[[nodiscard]]
			virtual uint32_t layerCount () const noexcept = 0;

			/** @brief The geometry of a level of detail; null when there is none. */
			[[nodiscard]]
			virtual const Geometry::Interface * geometry (uint32_t levelOfDetail = 0) const noexcept = 0;

			/** @brief The material of a layer; null when there is none. */
			[[nodiscard]]
			virtual const Material::Interface * material (uint32_t layerIndex) const noexcept = 0;

			/** @brief Whether the renderable carries skeletal data (its skinning matrices are bound per model). */
			[[nodiscard]]
			virtual bool hasSkeletalData () const noexcept = 0;

		protected:

			Abstract (std::string name, uint32_t flags) noexcept : NameableTrait{std::move(name)}, FlagTrait{flags} { }
	};
}
