#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "Graphics/Types.hpp"
#include "Graphics/ViewMatricesInterface.hpp"

namespace Ovl::Graphics
{
	/** @brief The image of the "CubemapView" uniform block (std140): one view matrix per face, then the "View" layout. */
	struct CubemapViewBlock
	{
		std::array< std::array< float, 16 >, 6 > faceViewMatrices{{
			{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
			{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
			{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
		}};
		ViewBlock view{};
	};

	static_assert(sizeof(CubemapViewBlock) == 544);
	static_assert(offsetof(CubemapViewBlock, view) == 384);

	/**
	 * @brief The view matrices of a cubemap: six 90° views sharing one position (cubemap shadow maps, render-to-texture
	 * targets and views). No jitter, no history.
	 * @note Threads: see ViewMatricesInterface.
	 */
	class ViewMatrices3DUBO final : public ViewMatricesInterface
	{
		public:

			static constexpr auto TracerTag{"ViewMatrices3DUBO"};

			/** @brief The faces in CubemapFace order. */
			static constexpr std::array< size_t, 6 > CubemapFaceIndexes{
				static_cast< size_t >(CubemapFace::PositiveX), static_cast< size_t >(CubemapFace::NegativeX),
				static_cast< size_t >(CubemapFace::PositiveY), static_cast< size_t >(CubemapFace::NegativeY),
				static_cast< size_t >(CubemapFace::PositiveZ), static_cast< size_t >(CubemapFace::NegativeZ)
			};

			/** @brief The look-at rotation of each face, eye at the origin. */
			static const std::array< Matrix4, 6 > CubemapOrientation;

			struct DataState
			{
				Matrix4 projectionMatrix{};
				std::array< Matrix4, 6 > viewMatrices{};
				std::array< Matrix4, 6 > infinityViewMatrices{};
				Vector3 position{0.0F, 0.0F, 0.0F};
				std::array< Frustum, 6 > frustums{};
				CubemapViewBlock bufferObject{};
			};

			ViewMatrices3DUBO () noexcept = default;
			~ViewMatrices3DUBO () override;

			ViewMatrices3DUBO (const ViewMatrices3DUBO & copy) = delete;
			ViewMatrices3DUBO (ViewMatrices3DUBO && other) = delete;
			ViewMatrices3DUBO & operator= (const ViewMatrices3DUBO & copy) = delete;
			ViewMatrices3DUBO & operator= (ViewMatrices3DUBO && other) = delete;

			void setNearestObjectDistance (float distance) noexcept { m_nearestObjectDistance = distance; }

			[[nodiscard]]
			float nearestObjectDistance () const noexcept { return m_nearestObjectDistance; }

			[[nodiscard]]
			const DataState & logicState () const noexcept { return m_logicState; }

			[[nodiscard]]
			const DataState & renderState (uint32_t readStateIndex) const noexcept { return m_renderStates[readStateIndex]; }

			[[nodiscard]] const Matrix4 & projectionMatrix () const noexcept override { return m_logicState.projectionMatrix; }
			[[nodiscard]] const Matrix4 & projectionMatrix (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].projectionMatrix; }
			/** @brief A face index above 5 traces "Index overflow !" and gives face 0. */
			[[nodiscard]] const Matrix4 & viewMatrix (bool infinity, size_t index) const noexcept override;
			[[nodiscard]] const Matrix4 & viewMatrix (uint32_t readStateIndex, bool infinity, size_t index) const noexcept override;
			[[nodiscard]] const Vector3 & position () const noexcept override { return m_logicState.position; }
			[[nodiscard]] const Vector3 & position (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].position; }
			[[nodiscard]] const Frustum & frustum (size_t index) const noexcept override;
			[[nodiscard]] const Frustum & frustum (uint32_t readStateIndex, size_t index) const noexcept override { return m_renderStates[readStateIndex].frustums[index]; }
			[[nodiscard]] float getAspectRatio () const noexcept override { return 1.0F; }
			[[nodiscard]] float fieldOfView () const noexcept override { return 90.0F; }
			[[nodiscard]] float nearPlane () const noexcept override { return m_logicState.bufferObject.view.viewProperties[2]; }
			[[nodiscard]] float farPlane () const noexcept override { return m_logicState.bufferObject.view.viewProperties[3]; }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet () const noexcept override { return m_frameRegions.descriptorSet(); }
			/** @brief The uniform buffer of a frame region; null when it does not exist. Rendering thread. */
			[[nodiscard]] const Vulkan::UniformBufferObject * uniformBufferObject (uint32_t frameIndex) const noexcept { return m_frameRegions.uniformBufferObject(frameIndex); }
			/** @brief The field of view is ignored: the faces always use 90° and an aspect ratio of 1. */
			void updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept override;
			void updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept override;
			/** @brief Only the frame's position is used; each face keeps its fixed orientation. */
			void updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept override;
			void updateAmbientLightProperties (const Vector3 & color, float intensity, float environmentLuminance, float iblDiffuseWeight) noexcept override { writeAmbientLight(m_logicState.bufferObject.view, color, intensity, environmentLuminance, iblDiffuseWeight); }
			bool create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & name, uint32_t frameRegionCount) noexcept override;
			void publishStateForRendering (uint32_t writeStateIndex) noexcept override { m_renderStates[writeStateIndex] = m_logicState; }
			bool updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept override;
			void setPreExposure (float preExposure) noexcept override;
			[[nodiscard]] float preExposure () const noexcept override { return m_preExposure; }
			void destroy () noexcept override { m_frameRegions.destroy(); }

		private:

			[[nodiscard]]
			size_t checkedFace (size_t index) const noexcept;

			float m_nearestObjectDistance{0.1F};
			DataState m_logicState{};
			std::array< DataState, StateCount > m_renderStates{};
			FrameRegions m_frameRegions;
			float m_preExposure{1.0F};
	};

	/** @brief Diagnostic text: position, projection, each face's matrices and frustum, then the logic GPU block. */
	std::ostream & operator<< (std::ostream & out, const ViewMatrices3DUBO & viewMatrices);

	[[nodiscard]]
	std::string to_string (const ViewMatrices3DUBO & viewMatrices);
}
