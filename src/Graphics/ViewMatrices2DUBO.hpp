#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "Graphics/ViewMatricesInterface.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief The view matrices of a single view (the swap chain, the scene target, 2D views, textures and shadow maps):
	 * the only form with a projection jitter and the previous frame's matrices.
	 * @note Threads: see ViewMatricesInterface.
	 */
	class ViewMatrices2DUBO final : public ViewMatricesInterface
	{
		public:

			static constexpr auto TracerTag{"ViewMatrices2DUBO"};

			/** @brief One state slot: a flat value, so that publishing is one copy. */
			struct DataState
			{
				Matrix4 projectionMatrix{};
				Matrix4 viewMatrix{};
				Matrix4 infinityViewMatrix{};
				Vector3 position{0.0F, 0.0F, 0.0F};
				Frustum frustum{};
				ViewBlock bufferObject{};
			};

			ViewMatrices2DUBO () noexcept = default;
			~ViewMatrices2DUBO () override;

			ViewMatrices2DUBO (const ViewMatrices2DUBO & copy) = delete;
			ViewMatrices2DUBO (ViewMatrices2DUBO && other) = delete;
			ViewMatrices2DUBO & operator= (const ViewMatrices2DUBO & copy) = delete;
			ViewMatrices2DUBO & operator= (ViewMatrices2DUBO && other) = delete;

			/** @brief The distance of the nearest object, from which the next perspective update takes its near plane. */
			void setNearestObjectDistance (float distance) noexcept { m_nearestObjectDistance = distance; }

			[[nodiscard]]
			float nearestObjectDistance () const noexcept { return m_nearestObjectDistance; }

			/** @brief The logic state (for tests and diagnostics). */
			[[nodiscard]]
			const DataState & logicState () const noexcept { return m_logicState; }

			[[nodiscard]]
			const DataState & renderState (uint32_t readStateIndex) const noexcept { return m_renderStates[readStateIndex]; }

			[[nodiscard]] const Matrix4 & projectionMatrix () const noexcept override { return m_logicState.projectionMatrix; }
			[[nodiscard]] const Matrix4 & projectionMatrix (uint32_t readStateIndex) const noexcept override;
			[[nodiscard]] const Matrix4 & unjitteredProjectionMatrix (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].projectionMatrix; }
			[[nodiscard]] const Matrix4 & viewMatrix (bool infinity, size_t index) const noexcept override;
			[[nodiscard]] const Matrix4 & viewMatrix (uint32_t readStateIndex, bool infinity, size_t index) const noexcept override;
			[[nodiscard]] const Matrix4 & previousViewMatrix () const noexcept override { return m_previousViewMatrix; }
			[[nodiscard]] const Matrix4 & previousInfinityViewMatrix () const noexcept override { return m_previousInfinityViewMatrix; }
			[[nodiscard]] const Matrix4 & previousProjectionMatrix () const noexcept override { return m_previousProjectionMatrix; }
			void setProjectionJitter (const Vector2 & jitter) noexcept override;
			void disableProjectionJitter () noexcept override;
			[[nodiscard]] const Vector2 & projectionJitter () const noexcept override { return m_projectionJitter; }
			[[nodiscard]] const Vector3 & position () const noexcept override { return m_logicState.position; }
			[[nodiscard]] const Vector3 & position (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].position; }
			[[nodiscard]] const Frustum & frustum (size_t /*index*/) const noexcept override { return m_logicState.frustum; }
			[[nodiscard]] const Frustum & frustum (uint32_t readStateIndex, size_t /*index*/) const noexcept override { return m_renderStates[readStateIndex].frustum; }
			[[nodiscard]] float getAspectRatio () const noexcept override;
			[[nodiscard]] float fieldOfView () const noexcept override;
			[[nodiscard]] float nearPlane () const noexcept override { return m_logicState.bufferObject.viewProperties[2]; }
			[[nodiscard]] float farPlane () const noexcept override { return m_logicState.bufferObject.viewProperties[3]; }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet () const noexcept override { return m_frameRegions.descriptorSet(); }
			/** @brief The uniform buffer of a frame region; null when it does not exist. Rendering thread. */
			[[nodiscard]] const Vulkan::UniformBufferObject * uniformBufferObject (uint32_t frameIndex) const noexcept { return m_frameRegions.uniformBufferObject(frameIndex); }
			void updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept override;
			void updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept override;
			void updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept override;
			void updateAmbientLightProperties (const Vector3 & color, float intensity, float environmentLuminance, float iblDiffuseWeight) noexcept override { writeAmbientLight(m_logicState.bufferObject, color, intensity, environmentLuminance, iblDiffuseWeight); }
			bool create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & name, uint32_t frameRegionCount) noexcept override;
			void publishStateForRendering (uint32_t writeStateIndex) noexcept override { m_renderStates[writeStateIndex] = m_logicState; }
			void archiveStateAfterRendering (uint32_t readStateIndex) noexcept override;
			bool updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept override;
			void setPreExposure (float preExposure) noexcept override;
			[[nodiscard]] float preExposure () const noexcept override { return m_preExposure; }
			void destroy () noexcept override { m_frameRegions.destroy(); }

		private:

			/* Shared by both projections: refuses a non-positive size, else writes the view properties. */
			float m_nearestObjectDistance{0.1F};
			DataState m_logicState{};
			std::array< DataState, StateCount > m_renderStates{};
			Matrix4 m_previousViewMatrix{};
			Matrix4 m_previousInfinityViewMatrix{};
			Matrix4 m_previousProjectionMatrix{};
			Vector2 m_projectionJitter{0.0F, 0.0F};
			mutable Matrix4 m_jitteredProjectionMatrix{};
			FrameRegions m_frameRegions;
			float m_preExposure{1.0F};
			bool m_jitterEnabled{false};
	};

	/** @brief Diagnostic text: position, matrices, frustum and the logic GPU block as ten lines of four floats. */
	std::ostream & operator<< (std::ostream & out, const ViewMatrices2DUBO & viewMatrices);

	[[nodiscard]]
	std::string to_string (const ViewMatrices2DUBO & viewMatrices);
}
