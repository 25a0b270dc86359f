#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Interface.hpp"

namespace Ovl::Graphics::Geometry
{
	/**
	 * @brief The common part of the geometries whose CPU copy is a shape (the indexed and the plain vertex resources): the
	 * loads from a shape, a mesh file or the default cube, the bounds and sub-geometries taken from the shape, the release
	 * and the reload of the copy, and the vertex buffer. Messages go under the class label.
	 */
	class ShapeResource : public Interface
	{
		public:

			/** @brief The default resource: a red unit cube with tangent space, texture coordinates and colours. */
			bool load () override;

			/** @brief Reads a mesh file (format by extension); false (traced "Unable to load geometry from '...' !") on failure. */
			bool load (const std::filesystem::path & filepath) override;

			using Interface::load;

			/** @brief Takes a copy of a shape; a shape without triangles fails ("The base geometry is not usable ! ..."). */
			bool load (const Shape & shape);

			/** @brief Takes the shape itself (no copy); the same refusal. */
			bool load (Shape && shape);

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]]
			bool releasesLocalData () const noexcept override { return true; }

			[[nodiscard]]
			bool canReloadLocalData () const noexcept override { return true; }

			/** @brief Replaces the shape by an empty one; buffers, bounds and sub-geometries stay. */
			void onReleaseLocalData () override;

			/** @brief Reads the file of a LocalData definition again; false for any other source. */
			bool reloadLocalDataFromSource (const Resources::BaseInformation & source) override;

			[[nodiscard]]
			Topology topology () const noexcept override { return Topology::TriangleList; }

			/** @brief The number of sub-geometries, 1 without a list. */
			[[nodiscard]]
			uint32_t subGeometryCount () const noexcept override;

			[[nodiscard]]
			const Box & boundingBox () const noexcept override { return m_boundingBox; }

			[[nodiscard]]
			const Sphere & boundingSphere () const noexcept override { return m_boundingSphere; }

			[[nodiscard]]
			const Vulkan::VertexBufferObject * vertexBufferObject () const noexcept override { return m_vertexBufferObject.get(); }

			/** @brief Refused: the geometry is not rewritten in video memory (Error when created, Warning otherwise). */
			bool updateVideoMemory () override;

			/** @brief Retires the buffers; with clearLocalData also the geometry flags, the shape and the sub-geometries. */
			void destroyFromHardware (bool clearLocalData) override;

			/** @brief The local shape (empty once released). Read it under a local-data lease. */
			[[nodiscard]]
			const Shape & localData () const noexcept { return m_localData; }

			[[nodiscard]]
			const std::vector< SubGeometry > & subGeometries () const noexcept { return m_subGeometries; }

		protected:

			ShapeResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept;

			/** @brief The flags a mesh-file load adds before reading. */
			[[nodiscard]]
			virtual uint32_t meshFileFlags () const noexcept { return 0; }

			/** @brief What the class does to a shape read from a file before keeping it. */
			virtual void adjustReadShape (Shape & /*shape*/) const noexcept { }

			/**
			 * @brief The first steps of an upload: the warning of a second upload (answers true in done), the refusal of a shape
			 * without triangles, the bounds and the sub-geometries. False (traced) when the upload cannot go on.
			 */
			bool prepareUpload (bool & done);

			/** @brief The end of an upload: the construction indexes go and the idle clock of the copy starts. */
			void finishUpload ();

			/** @brief The shape's groups from the sub-geometry list (offset and length divided by 3). */
			[[nodiscard]]
			std::vector< Shape::Group > groupsFromSubGeometries () const;

			/** @brief Replaces the vertex buffer by one filled with the vertices; false (traced "Unable to create the vertex buffer object (VBO) !"). */
			bool replaceVertexBuffer (Vulkan::TransferManager & transferManager, std::span< const float > vertices, uint32_t vertexCount, uint32_t vertexElementCount);

			/** @brief Takes a shape read back from the GPU as the local data; false (traced) when the reading failed. */
			bool adoptReadBack (Shape && shape, bool readable);

			std::unique_ptr< Vulkan::VertexBufferObject > m_vertexBufferObject;
			Shape m_localData;
			std::vector< SubGeometry > m_subGeometries;

		private:

			/* Reads a mesh file into the local shape; the shape is unchanged on failure. */
			bool readLocalData (const std::filesystem::path & filepath);

			void copyBounds () noexcept;

			Box m_boundingBox{Shape::emptyBox()};
			Sphere m_boundingSphere{};
	};
}
