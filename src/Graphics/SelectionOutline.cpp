/*
 * Draws a line around highlighted entities in two recorded steps per frame. recordDepth() projects
 * their boxes into m_screenArea, gets a depth target of the right size and fills it with the
 * entities' depth; recordComposite() then turns that area into a scissor and draws one full-screen
 * triangle whose fragment shader searches the depth for nearby covered pixels. The second step
 * relies on the area and target left by the first, so it must follow it in the same frame. GPU
 * objects are made on first use, and a failed creation is tried again at a later call. Style
 * changes swap a whole immutable value, so the composite works from one snapshot.
 */
#include "SelectionOutline.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "Base/PixelFactory/Color.hpp"
#include "Graphics/OverlayPipeline.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/SamplerCache.hpp"
#include "Graphics/SelectionDepthTarget.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Settings.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/Sampler.hpp"
#include "Vulkan/Sync/ImageMemoryBarrier.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		using Box = Base::Math::Space3D::AACuboid< float >;
		using Vector4 = Base::Math::Vector< 4, float >;

		/* One triangle over the screen from three vertices and no buffer: uv (0, 0), (2, 0), (0, 2). */
		constexpr auto VertexSource{R"(#version 450
layout(location = 0) out vec2 vUV;
void main ()
{
	vUV = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
	gl_Position = vec4(vUV * 2.0 - 1.0, 0.0, 1.0);
}
)"};

		/* The line lies outside the silhouettes only: a covered pixel is discarded, an uncovered one takes the distance to
		 * the nearest covered pixel within reach (width + 0.5), with a one-pixel soft outer edge. A stretch is at full
		 * strength when some covered pixel within reach is not behind the scene's depth (in linear depth, 1 % + 0.01 of
		 * tolerance), at the hidden opacity otherwise. Depths are of the [0, 1] range of the engine's projections. */
		constexpr auto FragmentSource{R"(#version 450
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 outColor;
layout(set = 0, binding = 0) uniform sampler2D selectionDepthTex;
layout(set = 0, binding = 1) uniform sampler2D sceneDepthTex;
layout(push_constant) uniform Composite
{
	vec4 colorHidden;
	vec2 texel;
	float width;
	float nearPlane;
	float farPlane;
	float sceneDepthEnabled;
} pc;

float linearizeDepth (float depth)
{
	return (pc.nearPlane * pc.farPlane) / (pc.farPlane - depth * (pc.farPlane - pc.nearPlane));
}

void main ()
{
	if ( textureLod(selectionDepthTex, vUV, 0.0).r < 1.0 )
	{
		discard;
	}

	const int radius = int(ceil(pc.width));
	const float reach = pc.width + 0.5;
	float nearest = 1.0e9;
	float nearestVisible = 1.0e9;

	for ( int dy = -radius; dy <= radius; ++dy )
	{
		for ( int dx = -radius; dx <= radius; ++dx )
		{
			const float distance = length(vec2(dx, dy));

			if ( distance > reach )
			{
				continue;
			}

			const vec2 uv = vUV + vec2(dx, dy) * pc.texel;
			const float selection = textureLod(selectionDepthTex, uv, 0.0).r;

			if ( selection >= 1.0 )
			{
				continue;
			}

			nearest = min(nearest, distance);

			bool visible = true;

			if ( pc.sceneDepthEnabled > 0.5 )
			{
				const float scene = textureLod(sceneDepthTex, uv, 0.0).r;

				visible = linearizeDepth(selection) <= linearizeDepth(scene) * 1.01 + 0.01;
			}

			if ( visible )
			{
				nearestVisible = min(nearestVisible, distance);
			}
		}
	}

	if ( nearest > reach )
	{
		discard;
	}

	const float edge = clamp(reach - nearest, 0.0, 1.0);
	const float opacity = nearestVisible <= reach ? 1.0 : pc.colorHidden.a;

	outColor = vec4(pc.colorHidden.rgb, edge * opacity);
}
)"};

		/* A clip-space point mapped to framebuffer units. */
		void
		contribute (const Vector4 & clip, SelectionOutline::ScreenArea & area) noexcept
		{
			// The divide needs a positive w, which projectedArea() guarantees by passing only
			// points in front or on the NearClipW plane. Y is not flipped, since -1 is the top
			// edge in Vulkan clip space. For example clip (2, -1, z, 4) gives x = 0.5 * 0.5 + 0.5
			// = 0.75 and y = -0.25 * 0.5 + 0.5 = 0.375.
			const float x = (clip[0] / clip[3]) * 0.5F + 0.5F;
			const float y = (clip[1] / clip[3]) * 0.5F + 0.5F;

			area.minimumX = std::min(area.minimumX, x);
			area.minimumY = std::min(area.minimumY, y);
			area.maximumX = std::max(area.maximumX, x);
			area.maximumY = std::max(area.maximumY, y);
		}

		[[nodiscard]]
		float
		clampToUnit (float value) noexcept
		{
			// NaN is replaced first because std::clamp() would let it through: each of its
			// comparisons with NaN is false.
			return std::clamp(std::isnan(value) ? 0.0F : value, 0.0F, 1.0F);
		}
	}

	// The style starts as a real default object and not as null, since style() and changeStyle()
	// dereference the pointer unchecked.
	SelectionOutline::SelectionOutline (Renderer & renderer) noexcept
		: m_renderer{renderer},
		  m_pipeline{TracerTag, "SelectionOutlineComposite", "composite", {"FullscreenPostProcessVS", VertexSource, "SelectionOutlineFS", FragmentSource}},
		  m_style{std::make_shared< const Style >()}
	{

	}

	SelectionOutline::~SelectionOutline ()
	{
		this->destroy();
	}

	void
	SelectionOutline::destroy () noexcept
	{
		// The pipeline goes before its layout, and the descriptor sets before theirs. The sets and
		// the depth target are destroyed at once here, not deferred, so no frame in flight may
		// still be using them.
		m_pipeline.reset();
		m_pipelineLayout.reset();

		for ( const auto & descriptorSet : m_descriptorSets )
		{
			static_cast< void >(descriptorSet->destroy());
		}

		m_descriptorSets.clear();
		m_descriptorSetLayout.reset();
		m_sampler.reset();

		if ( m_depthTarget != nullptr )
		{
			static_cast< void >(m_depthTarget->destroyRenderTarget());
			m_depthTarget.reset();
		}

		// Lowering the flag makes a later recordComposite() build the shared resources again.
		m_resourcesCreated = false;
	}

	template< typename change_t >
	void
	SelectionOutline::changeStyle (change_t change) noexcept
	{
		// Copy, change, then publish if nobody else did meanwhile. A failed exchange reloads
		// current, so the change is applied again on top of the other thread's style: when
		// setWidth() and setColor() collide, the loser restarts from the winner's value and both
		// changes survive. The functor may therefore run several times and must give the same
		// result each time.
		auto current = m_style.load(std::memory_order_acquire);

		while ( true )
		{
			auto changed = std::make_shared< Style >(*current);
			change(*changed);

			if ( m_style.compare_exchange_weak(current, std::move(changed), std::memory_order_acq_rel, std::memory_order_acquire) )
			{
				return;
			}
		}
	}

	void
	SelectionOutline::setWidth (float width) noexcept
	{
		// NaN becomes the minimum width, 1; infinity is clamped to 8. The upper bound also limits
		// the shader's search, whose cost grows with the square of the width: at 8 it visits up to
		// 17 x 17 texels per pixel.
		const auto clamped = std::isnan(width) ? MinimumWidth : std::clamp(width, MinimumWidth, MaximumWidth);

		this->changeStyle([clamped] (Style & style) { style.width = clamped; });
	}

	void
	SelectionOutline::setHiddenOpacity (float opacity) noexcept
	{
		const auto clamped = clampToUnit(opacity);

		this->changeStyle([clamped] (Style & style) { style.hiddenOpacity = clamped; });
	}

	void
	SelectionOutline::setColor (float red, float green, float blue) noexcept
	{
		const std::array< float, 4 > color{clampToUnit(red), clampToUnit(green), clampToUnit(blue), 1.0F};

		this->changeStyle([&color] (Style & style) { style.color = color; });
	}

	SelectionOutline::Style
	SelectionOutline::style () const noexcept
	{
		// Returns a copy, so the caller's values stay the same while setters publish new ones.
		return *m_style.load(std::memory_order_acquire);
	}

	SelectionOutline::ScreenArea
	SelectionOutline::projectedArea (const Box & box, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex) noexcept
	{
		// The view matrix applies first, then the projection. Both come from the same read state,
		// so they describe the same moment.
		const auto transform = viewMatrices.unjitteredProjectionMatrix(readStateIndex) * viewMatrices.viewMatrix(readStateIndex, false, 0);

		/* Corner i takes the maximum on the axes whose bit is set. */
		std::array< Vector4, 8 > corners{};

		for ( size_t index = 0; index < corners.size(); ++index )
		{
			// For example index 5 (binary 101) is maximum x, minimum y, maximum z.
			const Vector4 world{
				(index & 1U) != 0 ? box.maximum[0] : box.minimum[0],
				(index & 2U) != 0 ? box.maximum[1] : box.minimum[1],
				(index & 4U) != 0 ? box.maximum[2] : box.minimum[2],
				1.0F
			};

			corners[index] = transform * world;
		}

		// Starts inverted at the float limits so that the first contributed point sets all four
		// sides.
		ScreenArea area{
			std::numeric_limits< float >::max(), std::numeric_limits< float >::max(),
			std::numeric_limits< float >::lowest(), std::numeric_limits< float >::lowest()
		};
		bool contributed = false;

		for ( const auto & corner : corners )
		{
			// A corner at or behind the plane is left out: dividing by a w near zero or negative
			// would throw the point far away or mirror it to the wrong side. Its edges are handled
			// below instead.
			if ( corner[3] > NearClipW )
			{
				contribute(corner, area);
				contributed = true;
			}
		}

		/* The twelve edges join corners that differ in one bit. */
		for ( size_t from = 0; from < corners.size(); ++from )
		{
			for ( const size_t bit : {1U, 2U, 4U} )
			{
				// When the bit is already set, to equals from and the pair is skipped, so each
				// edge is visited once, from its lower corner. Corner 1 skips bit 1 and goes to 3
				// and 5; of the 24 pairs, 12 remain.
				const size_t to = from | bit;

				if ( to == from )
				{
					continue;
				}

				const auto & first = corners[from];
				const auto & second = corners[to];

				// Both ends in front were already counted as corners, and an edge with both ends
				// behind has nothing to show.
				if ( (first[3] > NearClipW) == (second[3] > NearClipW) )
				{
					continue;
				}

				// The ends lie on opposite sides of the plane, so the divisor is never zero. With
				// w going from 3 to -1, t = (0.0001 - 3) / -4, about 0.75, and the crossing has w
				// close to NearClipW. Its screen position can be huge: clip x = 1 there lands near
				// 5000, which compositeScissor() later clamps.
				const float t = (NearClipW - first[3]) / (second[3] - first[3]);
				const Vector4 crossing = first + (second - first) * t;

				contribute(crossing, area);
				contributed = true;
			}
		}

		// The area is not cut to the screen: a box in front of the camera but off to the right may
		// give x from 1.2 to 1.5, which is not empty by isEmpty().
		return contributed ? area : ScreenArea::empty();
	}

	SelectionOutline::ScreenArea
	SelectionOutline::boxesArea (const std::vector< Box > & boxes, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex) noexcept
	{
		auto area = ScreenArea::empty();

		for ( const auto & box : boxes )
		{
			// A box without sound bounds could be anywhere, so the result widens to the whole
			// screen at once, whatever the other boxes gave; a narrower scissor might cut the
			// line.
			if ( !box.isValid() )
			{
				return ScreenArea::whole();
			}

			const auto boxArea = projectedArea(box, viewMatrices, readStateIndex);

			if ( boxArea.isEmpty() )
			{
				continue;
			}

			// The first area replaces the empty one instead of being merged with it. Merging would
			// add false edges: joining (1, 1, 0, 0) with a box at x from 1.2 to 1.5 would pull the
			// minimum down to 1.
			if ( area.isEmpty() )
			{
				area = boxArea;

				continue;
			}

			area.minimumX = std::min(area.minimumX, boxArea.minimumX);
			area.minimumY = std::min(area.minimumY, boxArea.minimumY);
			area.maximumX = std::max(area.maximumX, boxArea.maximumX);
			area.maximumY = std::max(area.maximumY, boxArea.maximumY);
		}

		return area;
	}

	std::optional< VkRect2D >
	SelectionOutline::compositeScissor (const ScreenArea & area, uint32_t width, uint32_t height, float lineWidth) noexcept
	{
		if ( area.isEmpty() || width == 0 || height == 0 )
		{
			return std::nullopt;
		}

		// The shader draws up to the width plus half a pixel outside the silhouette, so the margin
		// rounds the width up and adds one. A width of 2 gives 3 pixels.
		const auto margin = static_cast< int64_t >(std::ceil(lineWidth)) + 1;
		const auto pixels = [] (float value, uint32_t size, bool upper) {
			// The clamp keeps huge projected values within what the integer conversion can hold,
			// while still leaving a full screen of room on each side. Lower bounds round down and
			// upper ones up, so partly touched pixels stay inside.
			const auto scaled = std::clamp(value, -1.0F, 2.0F) * static_cast< float >(size);

			return static_cast< int64_t >(upper ? std::ceil(scaled) : std::floor(scaled));
		};

		// For example with a width of 1920, a line of 2 and x from 0.25 to 0.5, x0 = 480 - 3 = 477
		// and x1 = 960 + 3 = 963, an extent of 486.
		const auto x0 = std::clamp< int64_t >(pixels(area.minimumX, width, false) - margin, 0, width);
		const auto y0 = std::clamp< int64_t >(pixels(area.minimumY, height, false) - margin, 0, height);
		const auto x1 = std::clamp< int64_t >(pixels(area.maximumX, width, true) + margin, 0, width);
		const auto y1 = std::clamp< int64_t >(pixels(area.maximumY, height, true) + margin, 0, height);

		// An area off screen collapses here: x from 1.2 to 1.5 puts both bounds at 1920. This also
		// keeps the unsigned extents below from wrapping.
		if ( x0 >= x1 || y0 >= y1 )
		{
			return std::nullopt;
		}

		return VkRect2D{
			.offset = {static_cast< int32_t >(x0), static_cast< int32_t >(y0)},
			.extent = {static_cast< uint32_t >(x1 - x0), static_cast< uint32_t >(y1 - y0)}
		};
	}

	SelectionOutline::CompositeConstants
	SelectionOutline::compositeConstants (const Style & style, uint32_t width, uint32_t height, float nearPlane, float farPlane, bool sceneDepthEnabled, bool srgbOutput) noexcept
	{
		// Value initialisation also zeroes the padding, which is pushed with the rest of the
		// block.
		CompositeConstants constants{};

		for ( size_t channel = 0; channel < 3; ++channel )
		{
			// An sRGB framebuffer encodes what the shader writes, so the displayed colour is
			// decoded first to come out unchanged; another format stores it as it is.
			constants.colorHidden[channel] = srgbOutput ? Base::PixelFactory::sRGBToLinear(style.color[channel]) : style.color[channel];
		}

		// The fourth slot carries the hidden opacity, which the shader reads as colorHidden.a; the
		// alpha of the style's colour is not used.
		constants.colorHidden[3] = style.hiddenOpacity;
		// One pixel expressed in texture coordinates, the step of the shader's search. The minimum
		// of 1 avoids dividing by zero.
		constants.texel = {1.0F / static_cast< float >(std::max(width, 1U)), 1.0F / static_cast< float >(std::max(height, 1U))};
		constants.width = style.width;
		constants.nearPlane = nearPlane;
		constants.farPlane = farPlane;
		constants.sceneDepthEnabled = sceneDepthEnabled ? 1.0F : 0.0F;

		return constants;
	}

	SelectionDepthTarget *
	SelectionOutline::depthTargetOfSize (uint32_t width, uint32_t height, ViewMatricesInterface & viewMatrices) noexcept
	{
		/* A frame in flight may still sample the old target: it is destroyed once those frames have retired. */
		if ( m_depthTarget != nullptr && (m_depthTarget->width() != width || m_depthTarget->height() != height) )
		{
			// The action takes over the shared pointer, which keeps the old target alive until it
			// runs, whatever happens to this object's member.
			m_renderer.deferredDestructor().retireAction([target = std::move(m_depthTarget)] {
				static_cast< void >(target->destroyRenderTarget());
			});

			m_depthTarget.reset();
		}

		if ( m_depthTarget == nullptr )
		{
			// Kept in a local until its creation succeeds, so m_depthTarget never holds a
			// half-made target and the next call starts afresh.
			auto target = std::make_shared< SelectionDepthTarget >(width, height, viewMatrices.farPlane());

			if ( !target->createRenderTarget(m_renderer) )
			{
				TraceError{TracerTag} << "Unable to create the selection depth target !";

				return nullptr;
			}

			m_depthTarget = std::move(target);
		}

		/* Set at every pass: the frame's view matrices need not be those the target was made with. */
		m_depthTarget->setBorrowedViewMatrices(&viewMatrices);

		return m_depthTarget.get();
	}

	bool
	SelectionOutline::recordDepth (const Vulkan::CommandBuffer & commandBuffer, SelectionSource & source, uint32_t width, uint32_t height, ViewMatricesInterface & viewMatrices) noexcept
	{
		if ( width == 0 || height == 0 )
		{
			return false;
		}

		const auto boxes = source.highlightedWorldBoundingBoxes();

		if ( boxes.empty() )
		{
			return false;
		}

		// Kept for recordComposite(), which takes its scissor from it. The returns above leave the
		// previous frame's area in place, one reason why a composite must not follow a false
		// answer.
		m_screenArea = boxesArea(boxes, viewMatrices, source.renderReadSlot());

		if ( m_screenArea.isEmpty() )
		{
			return false;
		}

		auto * target = this->depthTargetOfSize(width, height, viewMatrices);

		if ( target == nullptr )
		{
			return false;
		}

		// Depth 1 is the far end and also the shader's mark for "not covered": it treats only
		// values below 1 as part of an entity. Another clear value would make the whole screen
		// count as covered.
		const std::array< VkClearValue, 1 > clearValues{VkClearValue{.depthStencil = {1.0F, 0}}};

		commandBuffer.beginRenderPass(*target->framebuffer(), target->renderArea(), std::span< const VkClearValue >{clearValues});
		target->setViewport(commandBuffer);

		// The answer is held until the end, so the render pass is closed and the barrier recorded
		// even when the source drew nothing.
		const bool drawn = source.renderSelectionDepth(*target, commandBuffer);

		commandBuffer.endRenderPass();

		/* The composite of this frame samples what the pass wrote. */
		const Vulkan::Sync::ImageMemoryBarrier barrier{
			target->depthImage()->handle(),
			VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
			VkImageSubresourceRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}
		};

		// Both layouts are the same because the render pass already made the transition; the
		// barrier only makes the depth writes visible to the fragment shader.
		commandBuffer.pipelineBarrier(barrier, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);

		return drawn;
	}

	bool
	SelectionOutline::createSharedResources () noexcept
	{
		m_sampler = m_renderer.getSampler(ResourceName, [] (Settings & /*settings*/, VkSamplerCreateInfo & createInfo) {
			fillNearestClampedSampler(createInfo);
		});

		if ( m_sampler == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the sampler !";

			return false;
		}

		auto & layoutManager = m_renderer.layoutManager();

		if ( layoutManager.getDescriptorSetLayout(ResourceName) == nullptr )
		{
			auto layout = layoutManager.prepareNewDescriptorSetLayout(ResourceName);

			// The null test comes first so that the declarations never go through a null layout.
			// Bindings 0 and 1 match the selection depth and the scene depth of the fragment
			// shader.
			if ( layout == nullptr
				|| !layout->declare(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr})
				|| !layout->declare(VkDescriptorSetLayoutBinding{1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr})
				|| !layoutManager.createDescriptorSetLayout(layout) )
			{
				TraceError{TracerTag} << "Unable to create the descriptor set layout !";

				return false;
			}
		}

		m_descriptorSetLayout = layoutManager.getDescriptorSetLayout(ResourceName);

		if ( m_descriptorSetLayout == nullptr )
		{
			return false;
		}

		/* The sets of an earlier failed attempt are kept; only the missing ones are made. */
		const auto framesInFlight = std::max(m_renderer.framesInFlight(), 1U);

		while ( m_descriptorSets.size() < framesInFlight )
		{
			auto descriptorSet = std::make_unique< Vulkan::DescriptorSet >(m_renderer.descriptorPool(), m_descriptorSetLayout);

			if ( !descriptorSet->create() )
			{
				TraceError{TracerTag} << "Unable to create a descriptor set !";

				return false;
			}

			m_descriptorSets.emplace_back(std::move(descriptorSet));
		}

		// The stages and the size must agree with the pushConstants() call of the composite. The
		// 48 bytes are 16 for the colour, 8 for the texel, 16 for four floats and 8 of padding.
		m_pipelineLayout = layoutManager.getPipelineLayout({m_descriptorSetLayout}, {VkPushConstantRange{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, PushConstantSize}});

		if ( m_pipelineLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the pipeline layout !";

			return false;
		}

		// Set last, so any failure above leads the next composite through this method again.
		m_resourcesCreated = true;

		return true;
	}

	void
	SelectionOutline::recordComposite (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height, const SceneDepth * sceneDepth, const ViewMatricesInterface & viewMatrices, bool srgbOutput) noexcept
	{
		if ( width == 0 || height == 0 || m_depthTarget == nullptr || m_depthTarget->depthImageView() == nullptr )
		{
			return;
		}

		if ( !m_resourcesCreated && !this->createSharedResources() )
		{
			return;
		}

		// Must come after the shared resources, since it needs their pipeline layout.
		const auto * pipeline = m_pipeline.prepare(m_renderer, framebuffer, width, height, m_pipelineLayout);

		if ( pipeline == nullptr )
		{
			return;
		}

		// One snapshot feeds both the scissor and the constants; reading the style twice could
		// pair an old scissor with a new, wider line.
		const auto style = this->style();
		// The stored area is a fraction of the screen, so it fits this framebuffer even if its
		// size differs from that of the depth pass.
		const auto scissor = compositeScissor(m_screenArea, width, height, style.width);

		if ( !scissor.has_value() )
		{
			return;
		}

		auto frameIndex = m_renderer.currentFrameIndex();

		// Wraps the index if the renderer counts more frames than there were sets made: index 3
		// with 3 sets uses set 0.
		if ( frameIndex >= m_descriptorSets.size() )
		{
			frameIndex %= static_cast< uint32_t >(m_descriptorSets.size());
		}

		const auto & descriptorSet = *m_descriptorSets[frameIndex];
		const auto & selectionView = *m_depthTarget->depthImageView();
		// A partly filled SceneDepth, or an image not yet created, counts as none.
		const bool withSceneDepth = sceneDepth != nullptr && sceneDepth->image != nullptr && sceneDepth->image->isCreated() && sceneDepth->view != nullptr && sceneDepth->sampler != nullptr;

		// The set is written before it is bound below, since updating it after binding would
		// invalidate the command buffer being recorded.
		if ( !descriptorSet.writeCombinedImageSampler(0, selectionView, *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) )
		{
			return;
		}

		// The shader refers to binding 1 even when the comparison is off, so it needs a valid
		// image either way. The selection depth fills it, and sceneDepthEnabled = 0 keeps the
		// shader from sampling it as the scene.
		const bool sceneBound = withSceneDepth
			? descriptorSet.writeCombinedImageSampler(1, *sceneDepth->view, *sceneDepth->sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
			: descriptorSet.writeCombinedImageSampler(1, selectionView, *m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

		if ( !sceneBound )
		{
			return;
		}

		// The planes must belong to the projection that produced the depths: the shader uses them
		// to turn depth 0 back into the near distance and depth 1 into the far one.
		const auto constants = compositeConstants(style, width, height, viewMatrices.nearPlane(), viewMatrices.farPlane(), withSceneDepth, srgbOutput);

		const VkViewport viewport{
			.x = 0.0F,
			.y = 0.0F,
			.width = static_cast< float >(width),
			.height = static_cast< float >(height),
			.minDepth = 0.0F,
			.maxDepth = 1.0F
		};

		// Commands are recorded only from here on, past the last early return, so a failure adds
		// none of the composite's own.
		commandBuffer.bind(*pipeline);
		vkCmdSetViewport(commandBuffer.handle(), 0, 1, &viewport);
		vkCmdSetScissor(commandBuffer.handle(), 0, 1, &*scissor);
		commandBuffer.pushConstants(*m_pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, PushConstantSize, &constants);
		commandBuffer.bind(descriptorSet, *m_pipelineLayout, VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
		// Three vertices at (-1, -1), (3, -1) and (-1, 3) cover the whole viewport; the scissor
		// limits the shading to the surroundings of the entities.
		commandBuffer.draw(3, 1, 0, 0);
	}
}
