#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Base/ClassIdentity.hpp"
#include "ShapeResource.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief The ordinary mesh geometry: a triangle list drawn from an interleaved float vertex buffer and a 32-bit index
	 * buffer, split into sub-geometries by the shape's triangle groups. Its CPU copy is a shape, released when idle and
	 * rebuilt from its mesh file or from the GPU buffers. A mesh file is read with tangent space and texture coordinates.
	 * @note Messages go under "IndexedVertexResource".
	 */
	class IndexedVertexResource : public ShapeResource
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("IndexedVertexResource");
			static constexpr uint8_t Complexity{1};

			/** @brief An empty geometry: no buffer, an empty shape, no sub-geometry, an empty box and a zero sphere. */
			IndexedVertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Retires the buffers (destroyFromHardware(true)). */
			~IndexedVertexResource () override;

			using ShapeResource::load;

			/** @brief Refused: warns and fails. */
			bool load (const Json::Value & data) override;

			/** @brief Reads both buffers back and rebuilds the shape with the sub-geometries as groups; false (traced) on failure. */
			bool reloadLocalDataFromGPU () override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			/** @brief (offset, count) of a sub-geometry; entry 0 past the end; (0, index count) without a list. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return m_indexBufferObject.get(); }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return true; }

			/** @brief Uploads the local shape; a second call on a created geometry warns and answers true. */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			void destroyFromHardware (bool clearLocalData) override;

			/**
			 * @brief Makes and fills both buffers from interleaved vertices and indices. The arrays are checked first: the
			 * vertex array must hold exactly vertexCount × vertexElementCount floats and every index must name one of the
			 * vertices, else nothing is allocated or uploaded. False (traced) on any failure.
			 */
			bool createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount, std::span< const uint32_t > indices);

			/** @brief The skeletal part of the vertex format: four influences and weights, or none. */
			[[nodiscard]]
			Base::VertexFactory::SkeletalAnimationType skeletalAnimationFormat () const noexcept { return getShapeVertexFormat(this->flags(), true).skeletalAnimation; }

		protected:

			[[nodiscard]]
			uint32_t meshFileFlags () const noexcept override { return EnableTangentSpace | EnablePrimaryTextureCoordinates; }

		private:

			std::unique_ptr< Vulkan::IndexBufferObject > m_indexBufferObject;
	};
}
