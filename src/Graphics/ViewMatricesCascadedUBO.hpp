#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>

#include "Graphics/ViewMatricesInterface.hpp"

namespace Ovl::Graphics
{
	/** @brief The image of the "CSMView" uniform block (std140). */
	struct CascadedViewBlock
	{
		std::array< std::array< float, 16 >, 4 > cascadeViewProjectionMatrices{{
			{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
			{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
		}};
		/** @brief The far end of each cascade; entries past the cascade count hold the far distance. */
		std::array< float, 4 > cascadeSplitDistances{0, 0, 0, 0};
		/** @brief x: the cascade count. */
		std::array< float, 4 > cascadeProperties{4, 0.005F, 0, 0};
		std::array< float, 4 > positionWorldSpace{0, 0, 0, 1};
		std::array< float, 4 > velocity{0, 0, 0, 0};
		/** @brief Shadow-map width and height, near and far distances of the camera. */
		std::array< float, 4 > viewProperties{1, 1, 0.1F, 1000};
		std::array< float, 4 > ambientLightColor{0, 0, 0, 1};
		float ambientLightIntensity{0};
		float environmentLuminance{0};
		float iblDiffuseWeight{1};
		float preExposure{0};
		uint32_t iblSlotBase{0};
		std::array< uint32_t, 3 > padding{};
	};

	static_assert(sizeof(CascadedViewBlock) == 384);
	static_assert(offsetof(CascadedViewBlock, cascadeSplitDistances) == 256);
	static_assert(offsetof(CascadedViewBlock, positionWorldSpace) == 288);
	static_assert(offsetof(CascadedViewBlock, preExposure) == 364);
	static_assert(offsetof(CascadedViewBlock, iblSlotBase) == 368);

	/**
	 * @brief The view matrices of a directional light's cascaded shadow map: the camera's range split into 1 to 4
	 * cascades (a blend by lambda of logarithmic and uniform splits), each fitted with an orthographic light
	 * projection around a bounding sphere and snapped to whole shadow-map texels.
	 * @note Threads: see ViewMatricesInterface; fitting runs on the logics thread against the logic state.
	 */
	class ViewMatricesCascadedUBO final : public ViewMatricesInterface
	{
		public:

			static constexpr auto TracerTag{"ViewMatricesCascadedUBO"};
			static constexpr uint32_t MaxCascadeCount{4};

			struct DataState
			{
				Matrix4 projectionMatrix{};
				Matrix4 viewMatrix{};
				Matrix4 infinityViewMatrix{};
				std::array< Matrix4, MaxCascadeCount > cascadeViewProjectionMatrices{};
				Vector3 position{0.0F, 0.0F, 0.0F};
				Vector3 lightDirection{0.0F, -1.0F, 0.0F};
				Frustum mainFrustum{};
				std::array< Frustum, MaxCascadeCount > cascadeFrustums{};
				CascadedViewBlock bufferObject{};
			};

			/** @brief The count is clamped to 1..4 and lambda to 0..1. */
			ViewMatricesCascadedUBO (uint32_t cascadeCount, float lambda) noexcept;
			~ViewMatricesCascadedUBO () override;

			ViewMatricesCascadedUBO (const ViewMatricesCascadedUBO & copy) = delete;
			ViewMatricesCascadedUBO (ViewMatricesCascadedUBO && other) = delete;
			ViewMatricesCascadedUBO & operator= (const ViewMatricesCascadedUBO & copy) = delete;
			ViewMatricesCascadedUBO & operator= (ViewMatricesCascadedUBO && other) = delete;

			void setNearestObjectDistance (float distance) noexcept { m_nearestObjectDistance = distance; }

			/** @brief Clamped to 1..4; takes effect at the next split computation. */
			void setCascadeCount (uint32_t cascadeCount) noexcept;

			[[nodiscard]]
			uint32_t cascadeCount () const noexcept { return m_cascadeCount; }

			/** @brief Clamped to 0..1: 0 gives uniform splits, 1 logarithmic ones. */
			void setLambda (float lambda) noexcept { m_lambda = std::clamp(lambda, 0.0F, 1.0F); }

			[[nodiscard]]
			float lambda () const noexcept { return m_lambda; }

			[[nodiscard]]
			const DataState & logicState () const noexcept { return m_logicState; }

			[[nodiscard]]
			const DataState & renderState (uint32_t readStateIndex) const noexcept { return m_renderStates[readStateIndex]; }

			/** @brief Recomputes the split distances of the logic state. */
			void computeSplitDistances (float nearDistance, float farDistance) noexcept;

			/** @brief The far end of a cascade; the far distance past the cascade count. */
			[[nodiscard]]
			float splitDistance (size_t index) const noexcept;

			/** @brief From a render state; an index above 2 traces "Index overflow !" and answers from the logic state. */
			[[nodiscard]]
			float splitDistance (uint32_t readStateIndex, size_t index) const noexcept;

			[[nodiscard]]
			const Vector3 & lightDirection (uint32_t readStateIndex) const noexcept;

			/** @brief An index past the cascade count traces "Cascade index overflow !" and gives cascade 0's. */
			[[nodiscard]]
			const Matrix4 & cascadeViewProjectionMatrix (size_t index) const noexcept;

			[[nodiscard]]
			const Frustum & mainFrustum () const noexcept { return m_logicState.mainFrustum; }

			[[nodiscard]]
			const Frustum & mainFrustum (uint32_t readStateIndex) const noexcept { return m_renderStates[readStateIndex].mainFrustum; }

			/**
			 * @brief Fits every cascade to its slice of the camera frustum. The corners are those of
			 * computeFrustumCornersWorld() (near face, then far face), at the near and far distances.
			 */
			void updateFromMainCameraFrustum (const Vector3 & lightDirection, const std::array< Vector3, 8 > & corners, float nearDistance, float farDistance) noexcept;

			/** @brief The view-projection around the bounding sphere of eight corners; the identity for a zero radius. */
			[[nodiscard]]
			Matrix4 computeCascadeProjection (size_t cascadeIndex, const Vector3 & lightDirection, const std::array< Vector3, 8 > & corners) const noexcept;

			[[nodiscard]] const Matrix4 & projectionMatrix () const noexcept override { return m_logicState.projectionMatrix; }
			[[nodiscard]] const Matrix4 & projectionMatrix (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].projectionMatrix; }
			[[nodiscard]] const Matrix4 & viewMatrix (bool infinity, size_t /*index*/) const noexcept override { return infinity ? m_logicState.infinityViewMatrix : m_logicState.viewMatrix; }
			[[nodiscard]] const Matrix4 & viewMatrix (uint32_t readStateIndex, bool infinity, size_t /*index*/) const noexcept override { return infinity ? m_renderStates[readStateIndex].infinityViewMatrix : m_renderStates[readStateIndex].viewMatrix; }
			[[nodiscard]] const Vector3 & position () const noexcept override { return m_logicState.position; }
			[[nodiscard]] const Vector3 & position (uint32_t readStateIndex) const noexcept override { return m_renderStates[readStateIndex].position; }
			/** @brief The cascade frustums; an index past the cascade count traces "Cascade index overflow !" and gives cascade 0's. */
			[[nodiscard]] const Frustum & frustum (size_t index) const noexcept override;
			[[nodiscard]] const Frustum & frustum (uint32_t readStateIndex, size_t index) const noexcept override;
			[[nodiscard]] float getAspectRatio () const noexcept override;
			[[nodiscard]] float fieldOfView () const noexcept override;
			[[nodiscard]] float nearPlane () const noexcept override { return m_logicState.bufferObject.viewProperties[2]; }
			[[nodiscard]] float farPlane () const noexcept override { return m_logicState.bufferObject.viewProperties[3]; }
			[[nodiscard]] const Vulkan::DescriptorSet * descriptorSet () const noexcept override { return m_frameRegions.descriptorSet(); }
			[[nodiscard]] const Vulkan::UniformBufferObject * uniformBufferObject (uint32_t frameIndex) const noexcept { return m_frameRegions.uniformBufferObject(frameIndex); }
			void updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept override;
			/** @brief Stores the shadow-map resolution used for texel snapping; no projection is built. */
			void updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept override;
			void updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept override;
			void updateAmbientLightProperties (const Vector3 & color, float intensity, float environmentLuminance, float iblDiffuseWeight) noexcept override { writeAmbientLight(m_logicState.bufferObject, color, intensity, environmentLuminance, iblDiffuseWeight); }
			bool create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & name, uint32_t frameRegionCount) noexcept override;
			void publishStateForRendering (uint32_t writeStateIndex) noexcept override { m_renderStates[writeStateIndex] = m_logicState; }
			/** @brief A read-state index above 2 or a missing region traces "Index overflow !" and gives false. */
			bool updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept override;
			void setPreExposure (float preExposure) noexcept override;
			[[nodiscard]] float preExposure () const noexcept override { return m_preExposure; }
			void destroy () noexcept override { m_frameRegions.destroy(); }

		private:

			[[nodiscard]]
			size_t checkedCascade (size_t index) const noexcept;

			float m_nearestObjectDistance{0.1F};
			DataState m_logicState{};
			std::array< DataState, StateCount > m_renderStates{};
			FrameRegions m_frameRegions;
			float m_preExposure{1.0F};
			uint32_t m_cascadeCount{1};
			float m_lambda{0.5F};
	};

	std::ostream & operator<< (std::ostream & out, const ViewMatricesCascadedUBO & viewMatrices);

	[[nodiscard]]
	std::string to_string (const ViewMatricesCascadedUBO & viewMatrices);
}
