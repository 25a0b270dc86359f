#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "ShapeResource.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief A geometry drawn without an index buffer: one interleaved float vertex buffer holding three vertices per
	 * triangle, drawn as a triangle list and split into sub-geometries by the shape's triangle groups. Its CPU copy is a
	 * shape, released when idle and rebuilt from its mesh file (V coordinates negated) or from the GPU buffer. It never
	 * writes bone data.
	 * @note Messages go under "VertexResource".
	 */
	class VertexResource : public ShapeResource
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("VertexResource");
			static constexpr uint8_t Complexity{1};

			/** @brief An empty geometry: no buffer, an empty shape, no sub-geometry, an empty box and a zero sphere. */
			VertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Retires the buffer (destroyFromHardware(true)). */
			~VertexResource () override;

			using ShapeResource::load;

			/** @brief Refused: warns and fails. */
			bool load (const Json::Value & data) override;

			/** @brief Reads the buffer back and rebuilds the shape with the sub-geometries as groups; false (traced) on failure. */
			bool reloadLocalDataFromGPU () override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief (first vertex, vertex count) of a sub-geometry; entry 0 past the end; (0, vertex count) without a list. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return nullptr; }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return false; }

			/** @brief Uploads the local shape, three vertices a triangle; a second call on a created geometry warns and answers true. */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/**
			 * @brief Makes and fills the vertex buffer; the array must hold exactly vertexCount × vertexElementCount floats,
			 * else nothing is allocated. False (traced "Unable to create the vertex buffer object (VBO) !") on any failure.
			 */
			bool createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount);

		protected:

			/** @brief Negates the V of both texture-coordinate sets. */
			void adjustReadShape (Shape & shape) const noexcept override;
	};
}
