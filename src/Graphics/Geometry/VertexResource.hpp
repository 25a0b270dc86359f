#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Interface.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief A geometry drawn without an index buffer: one interleaved float vertex buffer holding three vertices per
	 * triangle, drawn as a triangle list and split into sub-geometries by the shape's triangle groups. Its CPU copy is a
	 * shape, released when idle and rebuilt from its mesh file or from the GPU buffer. It never writes bone data.
	 * @note Messages go under "VertexResource".
	 */
	class VertexResource : public Interface
	{
		public:

			static constexpr auto ClassId{"VertexResource"};
			static constexpr auto TracerTag{ClassId};
			static constexpr uint64_t ClassUID{getClassUID(ClassId)};
			static constexpr uint8_t Complexity{1};

			/** @brief An empty geometry: no buffer, an empty shape, no sub-geometry, an empty box and a zero sphere. */
			VertexResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief Retires the buffers (destroyFromHardware(true)). */
			~VertexResource () override;

			[[nodiscard]]
			const char * classLabel () const noexcept override { return ClassId; }

			[[nodiscard]]
			uint64_t classUID () const noexcept override { return ClassUID; }

			[[nodiscard]]
			bool is (uint64_t classUID) const noexcept override { return classUID == ClassUID; }

			/** @brief The default resource: a red unit cube with tangent space, texture coordinates and colours. */
			bool load () override;

			/** @brief Reads a mesh file (format by extension, V coordinates negated); false (traced) on failure. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused: warns and fails. */
			bool load (const Json::Value & data) override;

			/** @brief Takes a copy of a shape; a shape without triangles fails ("The base geometry is not usable ! ..."). */
			bool load (const Shape & shape);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]]
			bool releasesLocalData () const noexcept override { return true; }

			[[nodiscard]]
			bool canReloadLocalData () const noexcept override { return true; }

			void onReleaseLocalData () override;

			bool reloadLocalDataFromSource (const Resources::BaseInformation & source) override;

			bool reloadLocalDataFromGPU () override;

			[[nodiscard]]
			bool isCreated () const noexcept override;

			[[nodiscard]]
			Topology topology () const noexcept override { return Topology::TriangleList; }

			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override;

			/** @brief (first vertex, vertex count) of a sub-geometry; entry 0 past the end; (0, vertex count) without a list. */
			[[nodiscard]]
			std::array< uint32_t, 2 > subGeometryRange (uint32_t subGeometryIndex) const noexcept override;

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_boundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_boundingSphere; }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return m_vertexBufferObject.get(); }

			[[nodiscard]]
			const Vulkan::IndexBufferObject * indexBufferObject () const noexcept override { return nullptr; }

			[[nodiscard]]
			bool useIndexBuffer () const noexcept override { return false; }

			/** @brief Uploads the local shape; a second call on a created geometry warns and answers true. */
			bool createOnHardware (Vulkan::TransferManager & transferManager) override;

			/** @brief Refused: the geometry is not rewritten in video memory. */
			bool updateVideoMemory () override;

			void destroyFromHardware (bool clearLocalData) override;

			/**
			 * @brief Makes and fills the vertex buffer; the array must hold exactly vertexCount × vertexElementCount floats,
			 * else nothing is allocated. False (traced "Unable to create the vertex buffer object (VBO) !") on any failure.
			 */
			bool createVideoMemoryBuffers (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount);

			/** @brief The local shape (empty once released). Read it under a local-data lease. */
			[[nodiscard]]
			const Shape & localData () const noexcept { return m_localData; }

			[[nodiscard]]
			const std::vector< SubGeometry > & subGeometries () const noexcept { return m_subGeometries; }

		private:

			/** @brief Reads a mesh file into the local shape; the shape is unchanged on failure. */
			bool readLocalData (const std::filesystem::path & filepath);

			void copyBounds () noexcept;

			std::unique_ptr< Vulkan::VertexBufferObject > m_vertexBufferObject;
			Shape m_localData;
			std::vector< SubGeometry > m_subGeometries;
			Box m_boundingBox{Shape::emptyBox()};
			Sphere m_boundingSphere{};
	};
}
