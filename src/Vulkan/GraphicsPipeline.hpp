#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <volk.h>

#include "AbstractDeviceDependentObject.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/StaticVector.hpp"

/* The engine-aware configuration (materials, render targets, instances) is defined in GraphicsPipeline.Graphics.cpp. */
namespace Ovl::Graphics
{
	enum class RenderPassType : uint8_t;
	struct RasterizationOptions;
	class VertexBufferFormat;

	namespace Material
	{
		class Interface;
	}

	namespace RenderableInstance
	{
		class Abstract;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Vulkan
{
	class PipelineLayout;
	class RenderPass;
	class ShaderModule;

	/**
	 * @brief A graphics pipeline built in two steps: configure operations fill the fixed-function states inside the
	 * object, then finalize() checks them, completes the description and creates the pipeline through the device's cache.
	 * @note The object owns every structure its description points to: the stages' entry names and specialization data
	 * and the vertex format's lists are copied, so the key and a recreation never read freed memory. Configured and
	 * finalized by one thread; nothing locks. Exceeding a capacity throws the StaticVector length error.
	 */
	class GraphicsPipeline final : public AbstractDeviceDependentObject
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"VulkanGraphicsPipeline"};

			static constexpr size_t MaxStages{5};
			static constexpr size_t MaxViewports{4};
			static constexpr size_t MaxColorBlendAttachments{8};
			static constexpr size_t MaxDynamicStates{16};

			using ShaderModules = Base::StaticVector< std::shared_ptr< ShaderModule >, MaxStages >;
			using ColorBlendAttachments = Base::StaticVector< VkPipelineColorBlendAttachmentState, MaxColorBlendAttachments >;
			using DynamicStates = Base::StaticVector< VkDynamicState, MaxDynamicStates >;

			/** @brief Configures nothing. */
			GraphicsPipeline (std::shared_ptr< Device > device, std::string name) noexcept;

			GraphicsPipeline (const GraphicsPipeline & copy) = delete;
			GraphicsPipeline (GraphicsPipeline && other) = delete;
			GraphicsPipeline & operator= (const GraphicsPipeline & copy) = delete;
			GraphicsPipeline & operator= (GraphicsPipeline && other) = delete;

			/** @brief Destroys the pipeline at once when it exists. */
			~GraphicsPipeline () override;

			/* Configuration: every operation returns false, with a trace, when it refuses and then changes nothing. */

			/** @brief Appends each created module's stage description to the configured stages (a module not created is refused). */
			bool configureShaderStages (const ShaderModules & modules);

			/** @brief Appends one stage description; its entry name and specialization data are copied. */
			bool configureShaderStage (const VkPipelineShaderStageCreateInfo & stage);

			/** @brief Copies the format's binding and attribute lists; refused when either is empty. */
			bool configureVertexInputState (const Graphics::VertexBufferFormat & format, VkPipelineVertexInputStateCreateFlags flags = 0);

			/** @brief No binding and no attribute (geometry generated in the shaders). */
			bool configureEmptyVertexInputState (VkPipelineVertexInputStateCreateFlags flags = 0);

			/** @brief Topology and primitive restart of the format's binding 0; refused without binding 0 or for a binding without primitives. */
			bool configureInputAssemblyState (const Graphics::VertexBufferFormat & format, VkPipelineInputAssemblyStateCreateFlags flags = 0);

			bool configureInputAssemblyState (VkPrimitiveTopology topology, bool primitiveRestart, VkPipelineInputAssemblyStateCreateFlags flags = 0);

			/** @brief Refused for 0 control points. */
			bool configureTessellationState (uint32_t patchControlPoints, VkPipelineTessellationStateCreateFlags flags = 0);

			/** @brief Viewport 0 and scissor 0 cover (0, 0, width, height); refused when either is 0. */
			bool configureViewportState (uint32_t width, uint32_t height, VkPipelineViewportStateCreateFlags flags = 0);

			/** @brief From a pass type and a renderable's options (null: fill, cull back, counter-clockwise). */
			bool configureRasterizationState (Graphics::RenderPassType renderPassType, const Graphics::RasterizationOptions * options,
				VkPipelineRasterizationStateCreateFlags flags = 0, bool invertFrontFace = false);

			bool configureRasterizationState (const VkPipelineRasterizationStateCreateInfo & createInfo);

			/** @brief The target's sample count; refused with a warning for 0 samples. */
			bool configureMultisampleState (const Graphics::RenderTarget::Abstract & renderTarget, VkPipelineMultisampleStateCreateFlags flags = 0);

			bool configureMultisampleState (uint32_t samples, VkPipelineMultisampleStateCreateFlags flags = 0);

			/** @brief From a pass type and a renderable instance's flags. */
			bool configureDepthStencilState (Graphics::RenderPassType renderPassType, const Graphics::RenderableInstance::Abstract & instance,
				VkPipelineDepthStencilStateCreateFlags flags = 0);

			bool configureDepthStencilState (const VkPipelineDepthStencilStateCreateInfo & createInfo);

			/** @brief From a pass type and a material (null: opaque); attachment states already configured are kept. */
			bool configureColorBlendState (Graphics::RenderPassType renderPassType, const Graphics::Material::Interface * material,
				const Base::PixelFactory::Color< float > & blendConstants, VkPipelineColorBlendStateCreateFlags flags = 0);

			/** @brief The attachment list replaces the configured one; the rest is copied from the structure. */
			bool configureColorBlendState (const ColorBlendAttachments & attachments, const VkPipelineColorBlendStateCreateInfo & createInfo);

			/** @brief One alpha-blending attachment (premultiplied or straight alpha). */
			bool configureColorBlendStateForAlphaBlending (bool premultiplied);

			/** @brief Replaces the dynamic states; an empty list is refused and keeps the previous one. */
			bool configureDynamicStates (const DynamicStates & states, VkPipelineDynamicStateCreateFlags flags = 0);

			/** @brief One non-blending attachment writing every channel. */
			bool defaultColorBlendState ();

			[[nodiscard]]
			bool hasDynamicState (VkDynamicState state) const noexcept;

			/**
			 * @brief Checks that every needed state is configured or covered by a dynamic state, completes the description
			 * with the render pass's and the layout's handles, and creates the pipeline.
			 * @return false, with an Error naming the first missing piece, or on a creation failure.
			 */
			bool finalize (const std::shared_ptr< const RenderPass > & renderPass, const std::shared_ptr< const PipelineLayout > & layout,
				bool usesTessellation = false, bool extendedDynamicState = false);

			/** @brief finalize() on raw handles (the layout handle may be null only for the checks). */
			bool finalize (const std::shared_ptr< const RenderPass > & renderPass, VkPipelineLayout layout, bool usesTessellation = false, bool extendedDynamicState = false);

			/**
			 * @brief Creates the pipeline from the description; false with an Error on failure (a previous pipeline then stays).
			 * A previous pipeline is replaced and released behind the work already submitted on the device's queues.
			 */
			bool createOnHardware () override;

			/**
			 * @brief After a resize of the target: rewrites viewport 0 and scissor 0, takes the render pass of the target's
			 * framebuffer and creates the pipeline again. The previous pipeline is released through the device's deferred
			 * destruction, behind the work already submitted on the device's queues.
			 */
			bool recreateOnHardware (const Graphics::RenderTarget::Abstract & renderTarget, uint32_t width, uint32_t height);

			/** @brief The same with the target's own size. */
			bool recreateOnHardware (const Graphics::RenderTarget::Abstract & renderTarget);

			/** @brief Destroys the pipeline at once (owners hand the object to deferred destruction); false without a device. */
			bool destroyFromHardware () override;

			/**
			 * @brief A byte string identifying every state the pipeline is built from (render pass and layout handles included):
			 * two pipelines get the same key only when they are interchangeable. States covered by a configured dynamic state
			 * do not count.
			 */
			[[nodiscard]]
			std::string getKey (const RenderPass & renderPass) const;

			[[nodiscard]]
			std::string getKey (VkRenderPass renderPass) const;

			[[nodiscard]]
			VkPipeline handle () const noexcept { return m_handle; }

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			const VkGraphicsPipelineCreateInfo & createInfo () const noexcept { return m_createInfo; }

			[[nodiscard]]
			const Base::StaticVector< VkPipelineShaderStageCreateInfo, MaxStages > & stages () const noexcept { return m_stages; }

			[[nodiscard]]
			const Base::StaticVector< VkViewport, MaxViewports > & viewports () const noexcept { return m_viewports; }

			[[nodiscard]]
			const Base::StaticVector< VkRect2D, MaxViewports > & scissors () const noexcept { return m_scissors; }

			[[nodiscard]]
			const VkPipelineInputAssemblyStateCreateInfo & inputAssemblyState () const noexcept { return m_inputAssemblyState; }

			[[nodiscard]]
			const VkPipelineRasterizationStateCreateInfo & rasterizationState () const noexcept { return m_rasterizationState; }

			[[nodiscard]]
			const VkPipelineMultisampleStateCreateInfo & multisampleState () const noexcept { return m_multisampleState; }

			[[nodiscard]]
			const VkPipelineDepthStencilStateCreateInfo & depthStencilState () const noexcept { return m_depthStencilState; }

			[[nodiscard]]
			const VkPipelineColorBlendStateCreateInfo & colorBlendState () const noexcept { return m_colorBlendState; }

			[[nodiscard]]
			const ColorBlendAttachments & colorBlendAttachments () const noexcept { return m_colorBlendAttachments; }

			[[nodiscard]]
			const DynamicStates & dynamicStates () const noexcept { return m_dynamicStates; }

			/** @brief Whether the pass type adds light over an already drawn surface (DirectionalLightPass to LineLightPass). */
			[[nodiscard]]
			static bool isLightPass (Graphics::RenderPassType renderPassType) noexcept;

		private:

			/** @brief Every colour channel written. */
			static constexpr VkColorComponentFlags AllChannels{VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT};

			/** @brief The copies a stage description points to. */
			struct StageStorage
			{
				std::string entryPoint;
				std::vector< VkSpecializationMapEntry > mapEntries;
				std::vector< std::byte > data;
				VkSpecializationInfo specialization{};
			};

			bool hasAnyDynamicState (std::initializer_list< VkDynamicState > states) const noexcept;

			bool rewriteViewport (uint32_t width, uint32_t height, VkPipelineViewportStateCreateFlags flags);

			VkPipeline m_handle{VK_NULL_HANDLE};
			/* The modules the stages came from, kept with the pipeline: while it lives (in a cache too), the module
			 * handles in its stages and its key cannot name other modules. */
			ShaderModules m_shaderModules;
			VkGraphicsPipelineCreateInfo m_createInfo{};
			Base::StaticVector< VkPipelineShaderStageCreateInfo, MaxStages > m_stages;
			Base::StaticVector< StageStorage, MaxStages > m_stageStorage;
			std::vector< VkVertexInputBindingDescription > m_vertexBindings;
			std::vector< VkVertexInputAttributeDescription > m_vertexAttributes;
			VkPipelineVertexInputStateCreateInfo m_vertexInputState{};
			VkPipelineInputAssemblyStateCreateInfo m_inputAssemblyState{};
			VkPipelineTessellationStateCreateInfo m_tessellationState{};
			Base::StaticVector< VkViewport, MaxViewports > m_viewports;
			Base::StaticVector< VkRect2D, MaxViewports > m_scissors;
			VkPipelineViewportStateCreateInfo m_viewportState{};
			VkPipelineRasterizationStateCreateInfo m_rasterizationState{};
			VkPipelineMultisampleStateCreateInfo m_multisampleState{};
			VkPipelineDepthStencilStateCreateInfo m_depthStencilState{};
			ColorBlendAttachments m_colorBlendAttachments;
			VkPipelineColorBlendStateCreateInfo m_colorBlendState{};
			DynamicStates m_dynamicStates;
			VkPipelineDynamicStateCreateInfo m_dynamicState{};
			std::string m_name;
	};
}
