/*
 * Runs the denoise code of several effects as one generated fragment program drawn twice: a
 * horizontal pass reads each contribution's source into its targetA, then a vertical pass reads
 * targetA into targetB. record() validates a group, cuts it into runs and gives each to
 * recordRun(), which finds or builds a cached variant, refreshes its framebuffers, fills the
 * current frame's descriptor sets and uniform buffer, then draws. The contributions of a group
 * must share one extent, being attachments of the same framebuffer; groupByExtent() produces such
 * groups. The lookup key and the dynamics array are scratch members rewritten for each run.
 */
#include "DenoisePass.hpp"

#include <algorithm>
#include <array>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessor.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SharedPassSupport.hpp"
#include "Tracer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Contributions = std::span< const IndirectPostProcessEffect::DenoiseContribution >;
		using Views = std::vector< std::shared_ptr< Vulkan::ImageView > >;

		/** @brief A guide of the denoise program: its GLSL name, the need that asks for it, where the frame context holds it and the refusal without it. */
		struct Guide
		{
			const char * name;
			// Pointers to members let the same loop over Guides build the key, declare the
			// samplers and bind the textures, which keeps the three in one order.
			bool IndirectPostProcessEffect::DenoiseContribution::* need;
			const Vulkan::TextureInterface * IndirectPostProcessEffect::FrameContext::* texture;
			const char * missing;
		};

		/* In binding order, before the sources. */
		constexpr std::array< Guide, 2 > Guides{{
			{"ovDepth", &IndirectPostProcessEffect::DenoiseContribution::needsDepth, &IndirectPostProcessEffect::FrameContext::depth,
				"The shared denoise group requires the missing depth guide !"},
			{"ovNormals", &IndirectPostProcessEffect::DenoiseContribution::needsNormals, &IndirectPostProcessEffect::FrameContext::normals,
				"The shared denoise group requires the missing normals guide !"}
		}};

		/* The direction of each pass, as the program's push constants. */
		constexpr std::array< float, 4 > Horizontal{1.0F, 0.0F, 0.0F, 0.0F};
		constexpr std::array< float, 4 > Vertical{0.0F, 1.0F, 0.0F, 0.0F};

		/** @brief Whether any contribution of the run asks for that guide. */
		[[nodiscard]]
		bool
		anyNeeds (Contributions run, const Guide & guide) noexcept
		{
			// One asking contribution is enough: the guide is then declared and bound once for the
			// whole run.
			return std::ranges::any_of(run, [&guide] (const auto & contribution) { return contribution.*guide.need; });
		}

		/** @brief The views of one target of each contribution, in their order. */
		[[nodiscard]]
		Views
		targetViews (Contributions run, IntermediateRenderTarget * IndirectPostProcessEffect::DenoiseContribution::* target)
		{
			Views views;
			views.reserve(run.size());

			for ( const auto & contribution : run )
			{
				// Dereferenced without a test: record() has already run isConsistent() on the
				// group, so both targets exist.
				views.emplace_back((contribution.*target)->imageView());
			}

			return views;
		}

		/** @brief Whether the views are those of that target of each contribution, in their order. */
		[[nodiscard]]
		bool
		areViewsOf (const Views & views, Contributions run, IntermediateRenderTarget * IndirectPostProcessEffect::DenoiseContribution::* target) noexcept
		{
			// Comparing pointers is reliable because the stored views are shared pointers: a
			// replaced view stays alive while it is listed here, so a new one cannot take its
			// address.
			return std::ranges::equal(views, run, [target] (const auto & view, const auto & contribution) { return view == (contribution.*target)->imageView(); });
		}

		/** @brief A framebuffer of the render pass over the views; null when it cannot be made (the layer below traces). */
		[[nodiscard]]
		std::unique_ptr< Vulkan::Framebuffer >
		makeFramebuffer (const std::shared_ptr< Vulkan::RenderPass > & renderPass, VkExtent2D extent, const Views & views)
		{
			auto framebuffer = std::make_unique< Vulkan::Framebuffer >(renderPass, VkExtent3D{extent.width, extent.height, 1});

			for ( const auto & view : views )
			{
				// The attachment order follows the contribution order, which is also that of the
				// render pass attachments and of the shader's output locations.
				framebuffer->addAttachment(view->handle());
			}

			return framebuffer->createOnHardware() ? std::move(framebuffer) : nullptr;
		}

		/** @brief Whether both targets are made and the targetB matches the targetA, which has that extent. */
		[[nodiscard]]
		bool
		hasTargetsOf (const IndirectPostProcessEffect::DenoiseContribution & contribution, uint32_t width, uint32_t height) noexcept
		{
			const auto * targetA = contribution.targetA;
			const auto * targetB = contribution.targetB;

			// The null tests come first so that the later calls are reached with valid pointers
			// only. The formats must agree because a single render pass and pipeline, built from
			// the formats of targetA, draw into both targets.
			return targetA != nullptr && targetB != nullptr && targetA->isCreated() && targetB->isCreated()
				&& targetA->width() == width && targetA->height() == height
				&& targetB->width() == width && targetB->height() == height && targetB->format() == targetA->format();
		}
	}

	DenoisePass::DenoisePass (Renderer & renderer) noexcept
		: IndirectPostProcessEffect{renderer}
	{

	}

	DenoisePass::~DenoisePass ()
	{
		this->destroy();
	}

	void
	DenoisePass::destroy () noexcept
	{
		// This also forgets the variants that failed to build, so a later record() tries them
		// again.
		m_variants.clear();
	}

	// Groups appear in the order their extent is first met, and contributions keep their relative
	// order inside a group. For example, extents 960 × 540, 1920 × 1080 and 960 × 540 give two
	// groups: the first and third contributions, then the second. A contribution without a targetA
	// is traced and left out, so it does not stop the others.
	std::vector< DenoisePass::Group >
	DenoisePass::groupByExtent (std::vector< DenoiseContribution > contributions)
	{
		std::vector< Group > groups;

		for ( auto & contribution : contributions )
		{
			if ( contribution.targetA == nullptr )
			{
				TraceError{PostProcessor::ClassId} << "A denoise contribution ('" << SharedPass::messageName(contribution.name) << "') has no target !";

				continue;
			}

			const auto width = contribution.targetA->width();
			const auto height = contribution.targetA->height();
			// Reading front() and its targetA is valid here: a group is created together with its
			// first contribution, and those without a targetA were skipped above.
			const auto group = std::ranges::find_if(groups, [width, height] (const Group & candidate) {
				return candidate.front().targetA->width() == width && candidate.front().targetA->height() == height;
			});

			if ( group != groups.end() )
			{
				group->emplace_back(std::move(contribution));
			}
			else
			{
				groups.emplace_back().emplace_back(std::move(contribution));
			}
		}

		return groups;
	}

	// Expects a non-empty group, which record() ensures. One bad contribution rejects the whole
	// group, and the trace names the first one found.
	bool
	DenoisePass::isConsistent (Contributions group)
	{
		const auto * first = group.front().targetA;

		for ( const auto & contribution : group )
		{
			if ( contribution.source == nullptr || first == nullptr || !hasTargetsOf(contribution, first->width(), first->height()) )
			{
				TraceError{TracerTag} << "Inconsistent shared denoise group (null or mismatched-extent contribution from '" << SharedPass::messageName(contribution.name) << "') !";

				return false;
			}
		}

		return true;
	}

	bool
	DenoisePass::record (const Vulkan::CommandBuffer & commandBuffer, Contributions group, const FrameContext & context)
	{
		if ( group.empty() )
		{
			return true;
		}

		// The whole group is checked before its first run, so an inconsistent contribution in a
		// later run cannot leave the earlier ones recorded.
		if ( !isConsistent(group) )
		{
			return false;
		}

		/* A render pass writes at most 8 attachments: a larger group is filtered by runs of that many. */
		for ( size_t first = 0; first < group.size(); first += MaxContributionsPerPass )
		{
			// With 10 contributions and a limit of 8, the runs are 0 to 7, then the min() shortens
			// the last to the 2 that remain. A failing run stops the loop, but the commands of the
			// runs before it stay in the command buffer.
			if ( !this->recordRun(commandBuffer, group.subspan(first, std::min(MaxContributionsPerPass, group.size() - first)), context) )
			{
				return false;
			}
		}

		return true;
	}

	// The key holds what the variant is built from: count, extent, names, formats, guide needs and
	// code, in contribution order. Anything new that changes the shader, the render pass or the
	// pipeline must be added here, or two different runs would share a variant. Sources, views and
	// dynamic values are left out because recordRun() refreshes them. The returned reference is to
	// a member that the next call overwrites.
	const Base::ExactKey &
	DenoisePass::buildLookupKey (Contributions group)
	{
		m_lookupKey.clear();
		m_lookupKey.appendText("DenoisePass");
		m_lookupKey.appendNumber(group.size());

		if ( !group.empty() && group.front().targetA != nullptr )
		{
			// The extent of the first contribution stands for the run, since a consistent group
			// has only one. A resize gives another key, hence another variant.
			m_lookupKey.appendNumber(group.front().targetA->width());
			m_lookupKey.appendNumber(group.front().targetA->height());
		}

		for ( const auto & contribution : group )
		{
			m_lookupKey.appendText(SharedPass::identifier(contribution.name));
			// A missing target counts as format 0, so a key can be built without targets.
			m_lookupKey.appendNumber(contribution.targetA != nullptr ? static_cast< uint64_t >(contribution.targetA->format()) : 0);

			for ( const auto & guide : Guides )
			{
				m_lookupKey.appendNumber(contribution.*guide.need ? 1 : 0);
			}

			m_lookupKey.appendText(contribution.code);
		}

		return m_lookupKey;
	}

	// Bindings are numbered from 0: the needed guides, one sampler per contribution, then the
	// uniform block. Two contributions that need only depth give depth 0, sources 1 and 2, block
	// 3. bindTextures() and the variant's samplerCount must follow the same count, or textures
	// would land on the wrong samplers.
	std::string
	DenoisePass::buildFragmentShaderSource (Contributions group)
	{
		std::string source{
			"#version 450\n"
			"\n"
			"layout(location = 0) in vec2 vUV;\n"
		};

		for ( size_t location = 0; location < group.size(); ++location )
		{
			// The output location is the contribution's index in the run, matching the attachment
			// index set by createRenderPass().
			source += "layout(location = " + std::to_string(location) + ") out vec4 ";
			source += SharedPass::identifier(group[location].name);
			source += "Out;\n";
		}

		source += "\n";

		uint32_t binding = 0;

		for ( const auto & guide : Guides )
		{
			if ( anyNeeds(group, guide) )
			{
				source += SharedPass::samplerDeclaration(binding++, guide.name, {});
			}
		}

		for ( const auto & contribution : group )
		{
			source += SharedPass::samplerDeclaration(binding++, SharedPass::identifier(contribution.name), "Src");
		}

		if ( !group.empty() )
		{
			// At this point the binding equals the number of samplers declared, which is the
			// samplerCount that createPerFrameResources() binds the buffers to.
			source += "\nlayout(set = 0, binding = " + std::to_string(binding) + ") uniform DenoiseDynamics\n{\n";

			for ( const auto & contribution : group )
			{
				// Each member is a vec4, so members follow one another without padding and the
				// buffer can be filled by plain concatenation in uploadDynamics().
				source += "\tvec4 ";
				source += SharedPass::identifier(contribution.name);
				source += "Dynamics0;\n";
			}

			source += "} ovDyn;\n";
		}

		// The four floats mirror the Horizontal and Vertical arrays. The direction is a push
		// constant so that one pipeline serves both passes.
		source +=
			"\n"
			"layout(push_constant) uniform PushConstants\n"
			"{\n"
			"\tfloat directionX;\n"
			"\tfloat directionY;\n"
			"\tfloat padding0;\n"
			"\tfloat padding1;\n"
			"};\n"
			"\n"
			"void main ()\n"
			"{\n"
			"\tvec2 ovDenoiseDir = vec2(directionX, directionY);\n";

		for ( const auto & contribution : group )
		{
			const std::string name{SharedPass::identifier(contribution.name)};

			// The added statement copies the contribution's result variable to its output: for an
			// identifier foo it reads "fooOut = fooResult;". The contribution's code therefore has
			// to provide a variable of that name.
			source += SharedPass::codeBlock(contribution.name, contribution.code, "\t" + name + "Out = " + name + "Result;\n");
		}

		source += "}\n";

		return source;
	}

	std::shared_ptr< Vulkan::RenderPass >
	DenoisePass::createRenderPass (Contributions group) const
	{
		using Vulkan::RenderPass;

		auto renderPass = std::make_shared< RenderPass >(this->renderer().device());
		Vulkan::RenderSubPass subPass;

		for ( uint32_t attachment = 0; attachment < group.size(); ++attachment )
		{
			// The old content is discarded, as the fullscreen draw replaces it. The final layout
			// leaves targetA ready to be sampled by the vertical pass, and targetB by whoever
			// reads the result.
			renderPass->addAttachment(RenderPass::colorAttachment(group[attachment].targetA->format(), VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE,
				VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
			subPass.addColorAttachment(attachment, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		}

		renderPass->addSubPass(subPass);

		/* Fragment shaders read the targets before (the previous frame, the vertical pass) and after the pass. */
		renderPass->addSubPassDependency(RenderPass::dependencyBefore(RenderPass::FragmentShaderRead, RenderPass::ColorWrite));
		// This is what makes the horizontal pass's writes to targetA visible to the vertical pass
		// recorded right after it.
		renderPass->addSubPassDependency(RenderPass::dependencyAfter(RenderPass::ColorWrite, RenderPass::FragmentShaderRead));

		if ( !renderPass->createOnHardware() )
		{
			TraceError{TracerTag} << "Failed to create the shared denoise render pass !";

			return nullptr;
		}

		return renderPass;
	}

	// Returns a pointer into the cache, or null for a variant that could not be built, now or on
	// an earlier call.
	DenoisePass::Variant *
	DenoisePass::getOrCreateVariant (const Base::ExactKey & key, Contributions group)
	{
		if ( const auto found = m_variants.find(key); found != m_variants.end() )
		{
			// A non-null pipeline is the mark of a usable variant; an entry without one records an
			// earlier failure.
			return found->second.pipeline != nullptr ? &found->second : nullptr;
		}

		/* Cached before it is built: a variant that fails stays without a pipeline and is not tried again. */
		auto & variant = m_variants[key];
		// Needed guides count once for the run, sources once per contribution: depth, normals and
		// 3 contributions make 5 samplers, on bindings 0 to 4, with the uniform buffer on 5.
		variant.samplerCount = static_cast< uint32_t >(std::ranges::count_if(Guides, [group] (const auto & guide) { return anyNeeds(group, guide); }) + group.size());
		variant.extent = {group.front().targetA->width(), group.front().targetA->height()};
		variant.renderPass = this->createRenderPass(group);

		if ( variant.renderPass == nullptr )
		{
			return nullptr;
		}

		const auto shaderName = SharedPass::programName("DenoiseFS", group);
		const auto setLayout = this->getInputLayout(variant.samplerCount, 1);

		if ( setLayout == nullptr || !this->createPipeline(variant, setLayout, group, shaderName) || !this->createPerFrameResources(variant, setLayout, group, shaderName) )
		{
			// The pipeline may already exist when the per-frame resources fail. It has to go, or
			// the next lookup would take this incomplete variant for a usable one.
			variant.pipeline.reset();

			return nullptr;
		}

		return &variant;
	}

	bool
	DenoisePass::createPipeline (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, Contributions run, const std::string & shaderName) const
	{
		const auto stages = SharedPass::compileFullscreenStages(*this, shaderName, buildFragmentShaderSource(run));

		if ( !stages )
		{
			TraceError{TracerTag} << "Failed to compile the shared denoise shader '" << shaderName << "' !";

			return false;
		}

		variant.pipelineLayout = SharedPass::pipelineLayout(this->renderer(), setLayout);

		if ( variant.pipelineLayout == nullptr )
		{
			return false;
		}

		// The pipeline is made for this extent and for one colour attachment per contribution,
		// which is why both the extent and the count are in the key.
		variant.pipeline = this->createFullscreenPipeline(TracerTag, shaderName, stages->vertex, stages->fragment, variant.pipelineLayout, variant.renderPass,
			variant.extent.width, variant.extent.height, static_cast< uint32_t >(run.size()));

		return variant.pipeline != nullptr;
	}

	bool
	DenoisePass::createPerFrameResources (Variant & variant, const std::shared_ptr< Vulkan::DescriptorSetLayout > & setLayout, Contributions run, const std::string & shaderName) const
	{
		// Each direction has its own sets because they sample different images, and both draws go
		// into the same command buffer: rewriting a single set between them would affect the first
		// draw too.
		variant.horizontalSets = this->createPerFrameDescriptorSets(setLayout, TracerTag, shaderName + "HDescSet");
		variant.verticalSets = this->createPerFrameDescriptorSets(setLayout, TracerTag, shaderName + "VDescSet");
		// The dynamic values do not depend on the direction, so both sets of a frame share one
		// buffer.
		variant.dynamicsBuffers = this->createPerFrameUniformBuffers(DynamicsBytesPerContribution * run.size(), TracerTag, shaderName + "Dynamics");

		if ( variant.horizontalSets.empty() || variant.verticalSets.empty() || variant.dynamicsBuffers.empty() )
		{
			return false;
		}

		// The buffers are bound once, here; later frames change only their content.
		if ( !SharedPass::bindPerFrameBuffers(variant.horizontalSets, variant.dynamicsBuffers, variant.samplerCount)
			|| !SharedPass::bindPerFrameBuffers(variant.verticalSets, variant.dynamicsBuffers, variant.samplerCount) )
		{
			TraceError{TracerTag} << "Failed to bind the shared denoise dynamics UBO !";

			return false;
		}

		return true;
	}

	bool
	DenoisePass::updateFramebuffers (Variant & variant, Contributions group) const
	{
		// Testing the horizontal framebuffer is enough, since both are stored together below.
		if ( variant.horizontalFramebuffer != nullptr && areViewsOf(variant.horizontalViews, group, &DenoiseContribution::targetA)
			&& areViewsOf(variant.verticalViews, group, &DenoiseContribution::targetB) )
		{
			return true;
		}

		auto horizontalViews = targetViews(group, &DenoiseContribution::targetA);
		auto verticalViews = targetViews(group, &DenoiseContribution::targetB);

		// Both new framebuffers are made before the old pair is touched, so a failure leaves the
		// variant as it was.
		auto horizontal = makeFramebuffer(variant.renderPass, variant.extent, horizontalViews);
		auto vertical = makeFramebuffer(variant.renderPass, variant.extent, verticalViews);

		if ( horizontal == nullptr || vertical == nullptr )
		{
			TraceError{TracerTag} << "Failed to create the shared denoise framebuffers !";

			return false;
		}

		/* Frames in flight may still draw through the old pair: it goes once they are done. */
		auto & deferredDestructor = this->renderer().deferredDestructor();
		deferredDestructor.retireObject(std::move(variant.horizontalFramebuffer));
		deferredDestructor.retireObject(std::move(variant.verticalFramebuffer));

		variant.horizontalFramebuffer = std::move(horizontal);
		variant.verticalFramebuffer = std::move(vertical);
		variant.horizontalViews = std::move(horizontalViews);
		variant.verticalViews = std::move(verticalViews);

		return true;
	}

	// Everything that can fail comes before the two draws, so a false return records no draw for
	// this run.
	bool
	DenoisePass::recordRun (const Vulkan::CommandBuffer & commandBuffer, Contributions run, const FrameContext & context)
	{
		auto * variant = this->getOrCreateVariant(this->buildLookupKey(run), run);

		if ( variant == nullptr || !this->updateFramebuffers(*variant, run) )
		{
			return false;
		}

		const auto frame = this->renderer().currentFrameIndex();

		// Guards the per-frame indexing below against a frame index beyond the sets that were
		// created.
		if ( frame >= variant->horizontalSets.size() )
		{
			return false;
		}

		const auto & horizontalSet = *variant->horizontalSets[frame];
		const auto & verticalSet = *variant->verticalSets[frame];

		if ( !bindTextures(horizontalSet, verticalSet, run, context) || !this->uploadDynamics(*variant->dynamicsBuffers[frame], run) )
		{
			return false;
		}

		// Fixed arrays avoid an allocation per run. They are large enough because record() limits
		// the run length, and first() trims the unused null entries.
		std::array< const IntermediateRenderTarget *, MaxContributionsPerPass > horizontalTargets{};
		std::array< const IntermediateRenderTarget *, MaxContributionsPerPass > verticalTargets{};

		for ( size_t index = 0; index < run.size(); ++index )
		{
			horizontalTargets[index] = run[index].targetA;
			verticalTargets[index] = run[index].targetB;
		}

		// The horizontal draw must come first: the vertical set samples the targetA it writes.
		recordFullscreenPass(commandBuffer, *variant->horizontalFramebuffer, std::span{horizontalTargets}.first(run.size()), *variant->pipeline, *variant->pipelineLayout,
			horizontalSet, Horizontal.data(), sizeof(Horizontal));
		recordFullscreenPass(commandBuffer, *variant->verticalFramebuffer, std::span{verticalTargets}.first(run.size()), *variant->pipeline, *variant->pipelineLayout,
			verticalSet, Vertical.data(), sizeof(Vertical));

		return true;
	}

	bool
	DenoisePass::bindTextures (const Vulkan::DescriptorSet & horizontalSet, const Vulkan::DescriptorSet & verticalSet, Contributions run, const FrameContext & context)
	{
		uint32_t binding = 0;

		for ( const auto & guide : Guides )
		{
			if ( !anyNeeds(run, guide) )
			{
				// A guide nobody needs takes no binding number, exactly as in the generated
				// shader.
				continue;
			}

			const auto * texture = context.*guide.texture;

			if ( texture == nullptr )
			{
				TraceError{TracerTag} << guide.missing;

				return false;
			}

			if ( !horizontalSet.writeCombinedImageSampler(binding, *texture) || !verticalSet.writeCombinedImageSampler(binding, *texture) )
			{
				return false;
			}

			++binding;
		}

		for ( const auto & contribution : run )
		{
			// The one difference between the two sets: the horizontal pass reads the original
			// source, the vertical pass the horizontal result. Writing them at each recording lets
			// a source change without a new variant.
			if ( !horizontalSet.writeCombinedImageSampler(binding, *contribution.source) || !verticalSet.writeCombinedImageSampler(binding, *contribution.targetA) )
			{
				return false;
			}

			++binding;
		}

		return true;
	}

	bool
	DenoisePass::uploadDynamics (const Vulkan::UniformBufferObject & buffer, Contributions run)
	{
		m_dynamics.clear();

		for ( const auto & contribution : run )
		{
			// Values are appended in contribution order, the order of the members of the uniform
			// block.
			m_dynamics.insert(m_dynamics.end(), contribution.dynamics.begin(), contribution.dynamics.end());
		}

		// The size is in bytes: with 3 contributions of four floats each, 12 floats make 48 bytes.
		if ( !updateUniformBufferData(buffer, m_dynamics.data(), m_dynamics.size() * sizeof(float)) )
		{
			TraceError{TracerTag} << "Failed to upload the shared denoise dynamics !";

			return false;
		}

		return true;
	}
}
