#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Base/NameableTrait.hpp"

namespace Ovl::Vulkan
{
	class IndexBufferObject;
	class VertexBufferObject;
}

namespace Ovl::Graphics::Geometry
{
	/** @brief A geometry as the command buffers draw it: its vertex and index buffers and its sub-geometry ranges. */
	class Interface : public Base::NameableTrait
	{
		public:

			Interface (const Interface & copy) = delete;
			Interface (Interface && other) = delete;
			Interface & operator= (const Interface & copy) = delete;
			Interface & operator= (Interface && other) = delete;

			~Interface () override = default;

			/** @brief The vertex buffer object; null when the geometry has none (vertices generated in the shaders). */
			[[nodiscard]]
			virtual const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept = 0;

			/** @brief The index buffer object; null when the geometry has none. */
			[[nodiscard]]
			virtual const Vulkan::IndexBufferObject * indexBufferObject () const noexcept = 0;

			/** @brief Whether the geometry is drawn through its index buffer. */
			[[nodiscard]]
			virtual bool useIndexBuffer () const noexcept = 0;

			/** @brief The range of one sub-geometry: first element and element count (indices, or vertices when not indexed). */
			[[nodiscard]]
			virtual std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept = 0;

		protected:

			explicit Interface (std::string name) noexcept : NameableTrait{std::move(name)} { }
	};
}
