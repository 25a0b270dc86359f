#pragma once

#include <cstdint>
#include <memory>

#include <volk.h>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/Types.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class PipelineLayout;
}

namespace Ovl::Graphics
{
	class BindlessTextureManager;
	class ViewMatricesInterface;

	namespace Geometry
	{
		class Interface;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

/* The plain values a draw of a renderable instance is recorded with. Rendering thread. */

namespace Ovl::Graphics::RenderableInstance
{
	/** @brief What the matrices pushes of one draw read. */
	struct RenderPassContext
	{
		const Vulkan::CommandBuffer * commandBuffer{nullptr};
		const ViewMatricesInterface * viewMatrices{nullptr};
		/** @brief The slot of the scene's triple-buffered render state drawn. */
		uint32_t readStateIndex{0};
		/** @brief The frame-in-flight index; selects the material's descriptor set. */
		uint32_t frameIndex{0};
		bool isCubemap{false};
		/** @brief Set only in shadow passes. */
		bool isCascadedShadowMap{false};
	};

	/** @brief How the push constants of one draw are written. */
	struct PushConstantContext
	{
		const Vulkan::PipelineLayout * pipelineLayout{nullptr};
		uint32_t layerIndex{0};
		/** @brief The stages of the program layout's push-constant ranges (every push names exactly these). */
		VkShaderStageFlags stageFlags{VK_SHADER_STAGE_VERTEX_BIT};
		bool useAdvancedMatrices{false};
		bool useBillboarding{false};
		/** @brief The program reads the object's matrices from the scene's instance-transform buffer. */
		bool useInstanceTransforms{false};
	};

	/**
	 * @brief What a pass over many instances has bound already, so that nothing is bound twice. Owned by the caller for
	 * one pass, value-initialised.
	 */
	struct RenderStateTracker
	{
		VkPipeline pipeline{VK_NULL_HANDLE};
		const Geometry::Interface * geometry{nullptr};
		uint32_t layerIndex{0};
		VkBuffer instanceBuffer{VK_NULL_HANDLE};
		VkDescriptorSet materialSet{VK_NULL_HANDLE};
		VkDescriptorSet lightSet{VK_NULL_HANDLE};
		int32_t lightOffset{-1};
		VkDescriptorSet viewSet{VK_NULL_HANDLE};
		VkDescriptorSet sceneTransformsSet{VK_NULL_HANDLE};
		VkDescriptorSet bindlessSet{VK_NULL_HANDLE};
		bool viewportSet{false};
		/** @brief Whether a geometry was bound in this pass (the first bind is never skipped). */
		bool geometryBound{false};
	};

	/** @brief The light a light pass draws with: its descriptor set (with or without its shadow map) and its dynamic offset. */
	class LightSource
	{
		public:

			LightSource () noexcept = default;
			LightSource (const LightSource & copy) = delete;
			LightSource (LightSource && other) = delete;
			LightSource & operator= (const LightSource & copy) = delete;
			LightSource & operator= (LightSource && other) = delete;

			virtual ~LightSource () = default;

			/** @brief The light's set; null while it has no shared uniform buffer yet. */
			[[nodiscard]]
			virtual const Vulkan::DescriptorSet * lightDescriptorSet (bool withShadowMap) const noexcept = 0;

			/** @brief The dynamic offset of the light's block. */
			[[nodiscard]]
			virtual uint32_t lightBlockOffset () const noexcept = 0;
	};

	/**
	 * @brief Consecutive entries of the scene's instance transforms that one instanced draw places, one instance each;
	 * a count of 0 is no range.
	 */
	struct TransformRange
	{
		uint32_t first{0};
		uint32_t count{0};

		[[nodiscard]] friend constexpr bool operator== (const TransformRange & left, const TransformRange & right) noexcept = default;
	};

	/** @brief One layer drawn in one scene pass. */
	struct RenderRequest
	{
		uint32_t readStateIndex{0};
		std::shared_ptr< const RenderTarget::Abstract > renderTarget;
		uint32_t frameIndex{0};
		/** @brief The light of a light pass; null otherwise. */
		const LightSource * light{nullptr};
		RenderPassType renderPassType{RenderPassType::SimplePass};
		uint32_t layerIndex{0};
		/** @brief The object's world frame; null for the identity. */
		const Base::Math::CartesianFrame< float > * worldCoordinates{nullptr};
		uint32_t levelOfDetail{0};
		/** @brief The renderer's bindless texture set; null without the table. */
		const Vulkan::DescriptorSet * bindlessSet{nullptr};
		/** @brief The scene's instance-transform set of the frame; null when the scene has none. */
		const Vulkan::DescriptorSet * instanceTransformsSet{nullptr};
		/** @brief The face of a cube target drawn one pass per face; 0 otherwise. */
		uint32_t facePass{0};
		/** @brief A run of instances of this one's renderable drawn as one: the entries of the scene's instance
		 * transforms from firstTransform on (TransformRange); an empty range draws this instance alone. */
		TransformRange transforms{};
	};

	/** @brief One layer drawn in one shadow pass. */
	struct ShadowRequest
	{
		uint32_t readStateIndex{0};
		std::shared_ptr< const RenderTarget::Abstract > renderTarget;
		uint32_t frameIndex{0};
		Base::Math::Vector< 3, float > viewPosition{};
		uint32_t layerIndex{0};
		const Base::Math::CartesianFrame< float > * worldCoordinates{nullptr};
		uint32_t levelOfDetail{0};
		uint32_t cascadeIndex{0};
		const Vulkan::DescriptorSet * instanceTransformsSet{nullptr};
		/** @brief As RenderRequest::transforms. */
		TransformRange transforms{};
	};
}
