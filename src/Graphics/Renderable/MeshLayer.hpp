/*
 * Groups what is needed to draw one part of a mesh: a shared material, rasterization options and
 * flags, set at construction and read through accessors.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/NameableTrait.hpp"
#include "Graphics/RasterizationOptions.hpp"

namespace Ovl::Graphics::Material
{
	class Interface;
}

namespace Ovl::Graphics::Renderable
{
	/** @brief One rendering layer of a mesh: the material and rasterization options its sub-geometry is drawn with. */
	class MeshLayer final : public Base::NameableTrait
	{
		public:

			// The material is stored without a null test, so material() can return a null pointer.
			MeshLayer (std::string name, std::shared_ptr< Material::Interface > material, const RasterizationOptions & options, uint32_t flags) noexcept
				: NameableTrait{std::move(name)}, m_material{std::move(material)}, m_options{options}, m_flags{flags}
			{
			}

			[[nodiscard]]
			const std::shared_ptr< Material::Interface > & material () const noexcept { return m_material; }

			// The reference points into the layer and is valid only as long as the layer lives.
			[[nodiscard]]
			const RasterizationOptions & rasterizationOptions () const noexcept { return m_options; }

			[[nodiscard]]
			uint32_t flags () const noexcept { return m_flags; }

		private:

			std::shared_ptr< Material::Interface > m_material;
			RasterizationOptions m_options;
			uint32_t m_flags;
	};
}
