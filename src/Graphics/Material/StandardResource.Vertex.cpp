/*
 * Builds the shader text that feeds the material's texture reads and view-dependent layers.
 * generateVertexShaderCode runs a chain of steps that ask the vertex stage for variables or
 * declare outputs, and the fragment code later reads these by name. For the fragment stage,
 * transformedTexCoords turns a component's uniform entry into a coordinate expression, and
 * texelExpression wraps it in a read or refers to a texel that declareSharedFetches emitted. When
 * parallax is active, the coordinates name pomTexCoords, so the block of
 * generateParallaxFragmentCode has to stand before the reads that use it.
 */
#include "StandardResource.hpp"

#include <string>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/TextureResource/Abstract.hpp"
#include "Tessaline/AbstractVertexStage.hpp"
#include "Tessaline/CodeGeneratorInterface.hpp"
#include "Tessaline/Declaration/StageInterface.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Generator/Abstract.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/Names.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Tracer.hpp"

/* The standard material's vertex-stage share and the expressions through which every texture read of the material
 * goes, in the vertex, mesh and fragment stages alike. */

namespace Ovl::Graphics::Material
{
	namespace
	{
		using namespace Tessaline::Keys::ShaderVariable;
		using Tessaline::VariableScope;
		using GeometryFlags = uint32_t;

		// The vertex stage writes this output and the fragment text reads it by name. The parallax
		// block spells the name out in its string, so a new name has to be changed there too.
		constexpr auto CameraWorldPosition{"CameraWorldPosition"};
		constexpr auto ReflectionTexCoord{"svReflectionTexCoord"};
		constexpr auto RefractionTexCoord{"svRefractionTexCoord"};

		bool
		has (GeometryFlags flags, uint32_t bit) noexcept
		{
			return (flags & bit) != 0;
		}

		/** @brief Declares a smooth output at the next location and writes its value from the vertex position. */
		bool
		declareComputedCoordinates (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const char * type, const char * name, const char * value)
		{
			// Without a successful declaration no assignment is written, so main does not refer to
			// an unknown output.
			if ( !vertexStage.declare(Tessaline::Declaration::StageOutput{generator.getNextShaderVariableLocation(), type, name, "smooth"}) )
			{
				return false;
			}

			Tessaline::Code{vertexStage, Tessaline::Location::Main} << name << " = " << value << ';';

			return true;
		}

		/** @brief A 2D geometry under a volumetric texture samples the layer of the frame index. */
		bool
		addVolumetricTextureFallback (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, GeometryFlags geometry)
		{
			using namespace Geometry;

			// Two cases need no fallback: the geometry already has 3D coordinates, or it has
			// nothing to build them from. What remains is a geometry with 2D coordinates or a
			// heightfield surface.
			const bool threeDimensional = has(geometry, EnablePrimaryTextureCoordinates) && has(geometry, Enable3DPrimaryTextureCoordinates);
			const bool noCoordinates = !has(geometry, EnablePrimaryTextureCoordinates) && !has(geometry, EnableHeightfieldSurface);

			if ( threeDimensional || noCoordinates )
			{
				return true;
			}

			// Both scopes are asked for because the vec3 built below reads the 2D coordinates
			// inside this stage's main.
			if ( !vertexStage.requestSynthesizeInstruction(Primary2DTextureCoordinates, VariableScope::Both) )
			{
				return false;
			}

			// The 2D coordinates become x and y, and the frame index becomes z.
			const std::string value = std::string{"vec3("} + Primary2DTextureCoordinates + ", " + Tessaline::MatrixPC("frameIndex") + ")";

			return declareComputedCoordinates(generator, vertexStage, "vec3", Primary3DTextureCoordinates, value.c_str());
		}
	}

	// Requires a created material. On false, the stage may already hold the declarations of
	// earlier steps, since nothing here takes them back.
	bool
	StandardResource::generateVertexShaderCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->isFlagEnabled(IsCreated) )
		{
			TraceError{ClassId} << "The PBR material '" << this->name() << "' is not created !It can't generate a vertex shader source code.";

			return false;
		}

		/* The geometry of level 0; a generator without a renderable instance has none. */
		const auto * geometry = generator.levelZeroGeometry();

		// The chain stops at the first step that fails, and its order also sets the order in which
		// outputs ask for their locations. The last two steps return nothing; the comma operator
		// gives them the value true so that they can stand in the chain.
		return this->generateImposterVertexCode(generator, vertexStage)
			&& this->generateHashedAlphaVertexCode(vertexStage)
			&& this->generateTextureCoordinatesVertexCode(generator, vertexStage, geometry)
			&& this->generateVertexColorVertexCode(vertexStage, geometry)
			&& this->generateTransmissionVertexCode(vertexStage)
			&& (this->generateEnvironmentVertexCode(generator, vertexStage), true)
			&& (this->generateParallaxVertexCode(generator, vertexStage), true);
	}

	bool
	StandardResource::generateImposterVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->isFlagEnabled(Imposter) )
		{
			return true;
		}

		// The imposter expressions passed on below are members of the material uniform block, so
		// this stage has to declare the block first.
		if ( !vertexStage.declare(this->getUniformBlock(generator.setIndexes().set(Tessaline::SetType::PerModelLayer), 0)) )
		{
			TraceError{ClassId} << "Unable to declare the material uniform block in the vertex stage of the imposter '" << this->name() << "' !";

			return false;
		}

		vertexStage.setImposterExpressions(Tessaline::MaterialUB("imposterBounds"), Tessaline::MaterialUB("imposterGrid"));
		vertexStage.enableFeature(Tessaline::VertexFeature::ImposterBillboard);

		return true;
	}

	bool
	StandardResource::generateHashedAlphaVertexCode (Tessaline::AbstractVertexStage & vertexStage) const
	{
		// Both flags are needed: the hashed variant only refines an enabled alpha test, and other
		// materials do not pay for the extra output.
		if ( !this->isFlagEnabled(AlphaTestEnabled) || !this->isFlagEnabled(HashedAlphaTest) )
		{
			return true;
		}

		if ( !vertexStage.requestSynthesizeInstruction(RestPositionModelSpace, VariableScope::ToNextStage) )
		{
			TraceError{ClassId} << "Unable to synthesize the rest position for the hashed alpha test of PBR material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	bool
	StandardResource::generateTextureCoordinatesVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometry) const
	{
		if ( !this->isFlagEnabled(TextureEnabled) )
		{
			return true;
		}

		/* Coordinates computed from the position need no geometry; those of the vertices do. */
		const bool readsPrimarySet = this->isFlagEnabled(UsePrimaryTextureCoordinates) && !this->isFlagEnabled(ComputePrimaryTextureCoordinates);
		// A set counts as read only if it is used and not computed, so a material that computes
		// both sets passes the test below with a null geometry.
		const bool readsSecondarySet = this->isFlagEnabled(UseSecondaryTextureCoordinates) && !this->isFlagEnabled(ComputeSecondaryTextureCoordinates);

		if ( geometry == nullptr && (readsPrimarySet || readsSecondarySet) )
		{
			TraceError{ClassId} << "The PBR material '" << this->name() << "' samples textures, but the generator has no geometry to give it texture coordinates !";

			return false;
		}

		// The geometry may still be null here, which is valid only for computed coordinates.
		if ( this->isFlagEnabled(UsePrimaryTextureCoordinates) && !this->checkPrimaryTextureCoordinates(generator, vertexStage, geometry) )
		{
			return false;
		}

		if ( this->isFlagEnabled(UseSecondaryTextureCoordinates) && !this->checkSecondaryTextureCoordinates(generator, vertexStage, geometry) )
		{
			return false;
		}

		// Covers a material without the volumetric flag that still holds a texture asking for 3D
		// coordinates: textCoords names the 3D variable for such a texture, so the variable must
		// exist. With the flag set, checkPrimaryTextureCoordinates has already dealt with it.
		if ( !this->isFlagEnabled(UseVolumetricTextureCoordinates) && geometry != nullptr )
		{
			for ( const auto & [type, component] : m_components )
			{
				const auto texture = component->texture();

				if ( component->type() == Component::Kind::Texture && texture != nullptr && texture->request3DTextureCoordinates() )
				{
					// Returns at the first such texture, because one 3D variable serves all of
					// them and a second declaration would repeat its name.
					return addVolumetricTextureFallback(generator, vertexStage, geometry->flags());
				}
			}
		}

		return true;
	}

	// Has three sources for the primary set: the vertex position, the geometry's own coordinates,
	// or 2D coordinates extended by the frame index. The volumetric flag decides whether a vec2 or
	// a vec3 goes to the next stage.
	bool
	StandardResource::checkPrimaryTextureCoordinates (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometryOrNull) const
	{
		using namespace Geometry;

		const bool volumetric = this->isFlagEnabled(UseVolumetricTextureCoordinates);

		if ( this->isFlagEnabled(ComputePrimaryTextureCoordinates) )
		{
			// The direction from the model's origin serves as the coordinates. A vertex at (3, 4,
			// 0) gives (0.6, 0.8, 0) in 3D and (0.6, -0.8) in 2D, where y is negated.
			return volumetric ?
				declareComputedCoordinates(generator, vertexStage, "vec3", Primary3DTextureCoordinates, "normalize(vaVertex)") :
				declareComputedCoordinates(generator, vertexStage, "vec2", Primary2DTextureCoordinates, "normalize(vec2(vaVertex.x, -vaVertex.y))");
		}

		/* Coordinates read from the vertices need the geometry: the caller refused the generation without one. */
		if ( geometryOrNull == nullptr )
		{
			return false;
		}

		const auto & geometry = *geometryOrNull;
		const auto flags = geometry.flags();

		// A heightfield surface passes without the primary coordinates flag, because the stage is
		// then asked to synthesize the 2D set for it.
		if ( !has(flags, EnablePrimaryTextureCoordinates) && !has(flags, EnableHeightfieldSurface) )
		{
			TraceError{ClassId} << "The geometry '" << geometry.name() << "' has no 2D primary texture coordinates for basic material '" << this->name() << "' !";

			return false;
		}

		if ( !volumetric )
		{
			return vertexStage.requestSynthesizeInstruction(Primary2DTextureCoordinates, VariableScope::ToNextStage);
		}

		if ( has(flags, EnablePrimaryTextureCoordinates) && has(flags, Enable3DPrimaryTextureCoordinates) )
		{
			return vertexStage.requestSynthesizeInstruction(Primary3DTextureCoordinates, VariableScope::ToNextStage);
		}

		// The geometry has only 2D coordinates at this point. They are passed on as they are, and
		// the 3D variable is added beside them.
		if ( has(flags, EnablePrimaryTextureCoordinates) )
		{
			return vertexStage.requestSynthesizeInstruction(Primary2DTextureCoordinates, VariableScope::ToNextStage) && addVolumetricTextureFallback(generator, vertexStage, flags);
		}

		// Only a heightfield surface without primary coordinates gets here, and only for a
		// volumetric material.
		TraceError{ClassId} << "The geometry '" << geometry.name() << "' has no primary texture coordinates for material '" << this->name() << "' !";

		return false;
	}

	// Works like the primary check but is stricter: a heightfield surface does not stand in for
	// the coordinates, and 2D ones are not extended to 3D.
	bool
	StandardResource::checkSecondaryTextureCoordinates (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometryOrNull) const
	{
		using namespace Geometry;

		const bool volumetric = this->isFlagEnabled(UseVolumetricSecondaryTextureCoordinates);

		if ( this->isFlagEnabled(ComputeSecondaryTextureCoordinates) )
		{
			// Unlike the primary set, y keeps its sign: a vertex at (3, 4, 0) gives (0.6, 0.8).
			return volumetric ?
				declareComputedCoordinates(generator, vertexStage, "vec3", "sv3DTexCoord1", "normalize(vaVertex)") :
				declareComputedCoordinates(generator, vertexStage, "vec2", Secondary2DTextureCoordinates, "normalize(vaVertex.xy)");
		}

		/* Coordinates read from the vertices need the geometry: the caller refused the generation without one. */
		if ( geometryOrNull == nullptr )
		{
			return false;
		}

		const auto & geometry = *geometryOrNull;
		const auto flags = geometry.flags();

		if ( !has(flags, EnableSecondaryTextureCoordinates) )
		{
			TraceError{ClassId} << "The geometry '" << geometry.name() << "' has no 2D secondary texture coordinates for basic material '" << this->name() << "' !";

			return false;
		}

		if ( !volumetric )
		{
			return vertexStage.requestSynthesizeInstruction(Secondary2DTextureCoordinates, VariableScope::ToNextStage);
		}

		if ( has(flags, Enable3DSecondaryTextureCoordinates) )
		{
			// The name equals the one of the computed output above, so the next stage reads the
			// same variable whichever way it was filled.
			return vertexStage.requestSynthesizeInstruction("sv3DTexCoord1", VariableScope::ToNextStage);
		}

		TraceError{ClassId} << "The geometry '" << geometry.name() << "' has no 3D secondary texture coordinates for basic material '" << this->name() << "' !";

		return false;
	}

	bool
	StandardResource::generateVertexColorVertexCode (Tessaline::AbstractVertexStage & vertexStage, const Geometry::Interface * geometry) const
	{
		if ( !this->isFlagEnabled(VertexColorEnabled) )
		{
			return true;
		}

		if ( geometry == nullptr )
		{
			TraceError{ClassId} << "The PBR material '" << this->name() << "' uses vertex colours, but the generator has no geometry to give them !";

			return false;
		}

		// This test decides the outcome of the step, since the answer to the request below is
		// ignored.
		if ( !geometry->isFlagEnabled(Geometry::EnableVertexColor) )
		{
			TraceError{ClassId} << "The geometry " << geometry->name() << " has no vertex color for PBR material '" << this->name() << "' !";

			return false;
		}

		/* The answer is not needed: the name is one the stage always synthesizes. */
		vertexStage.requestSynthesizeInstruction(PrimaryVertexColor, VariableScope::ToNextStage);

		return true;
	}

	bool
	StandardResource::generateTransmissionVertexCode (Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !this->declaresTransmission() )
		{
			return true;
		}

		// A failed request stops the generation here, whereas the environment and parallax steps
		// ignore the answers to theirs.
		if ( !vertexStage.requestSynthesizeInstruction(ModelScale, VariableScope::ToNextStage) )
		{
			TraceError{ClassId} << "Unable to synthesize the model scale for the transmission of PBR material '" << this->name() << "' !";

			return false;
		}

		return true;
	}

	void
	StandardResource::declareCameraWorldPosition (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		// The camera position is the same for all vertices, so flat avoids a pointless
		// interpolation.
		vertexStage.declare(Tessaline::Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec3", CameraWorldPosition, "flat"});

		Tessaline::Code{vertexStage, Tessaline::Location::Main} << CameraWorldPosition << " = " << Tessaline::ViewUB("positionWorldSpace", false) << ".xyz;";
	}

	// Works in one of two ways. Under the scene generator it passes on position, normal and
	// camera, and the fragment stage derives the directions; otherwise it computes the directions
	// per vertex and passes those on.
	void
	StandardResource::generateEnvironmentVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		// A layer may come from a component or from the environment cubemap; both need the same
		// vertex data.
		const bool reflects = this->isComponentPresent(ComponentType::Reflection) || m_reflectionFromEnvironment;
		const bool refracts = this->isComponentPresent(ComponentType::Refraction) || m_refractionFromEnvironment;

		if ( !reflects && !refracts && !m_transmissionFromEnvironment && !m_transmissionFromGrabPass )
		{
			return;
		}

		if ( generator.isFlagEnabled(Tessaline::Generator::IsSceneRendering) )
		{
			/* The fragment stage computes the directions from the interpolated frame. */
			vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::ToNextStage);
			vertexStage.requestSynthesizeInstruction(NormalWorldSpace, VariableScope::ToNextStage);

			if ( m_transmissionFromGrabPass )
			{
				// The grab pass also needs the surface in view space. With a normal map the whole
				// tangent frame is passed on, because a mapped normal has to be turned by it;
				// otherwise the plain normal is enough.
				vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::ToNextStage);
				vertexStage.requestSynthesizeInstruction(this->isComponentPresent(ComponentType::Normal) ? ViewTBNMatrix : NormalViewSpace, VariableScope::ToNextStage);
			}

			// The clear coat may have a normal map of its own, so either map asks for the world
			// tangent frame.
			if ( this->isComponentPresent(ComponentType::Normal) || this->isComponentPresent(ComponentType::ClearCoatNormal) )
			{
				vertexStage.requestSynthesizeInstruction(WorldTBNMatrix, VariableScope::ToNextStage);
			}

			this->declareCameraWorldPosition(generator, vertexStage);

			// Leaves before the direction outputs, which therefore exist only without the scene
			// generator.
			return;
		}

		/* Without the scene generator, the vertex stage computes the directions itself. */
		vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::Local);
		vertexStage.requestSynthesizeInstruction(NormalWorldSpace, VariableScope::Local);

		// Holds two arguments in one string, the direction from camera to vertex and the normal,
		// so that it completes both the reflect and the refract call below.
		const std::string incident = std::string{"normalize("} + PositionWorldSpace + ".xyz - " + Tessaline::ViewUB("positionWorldSpace", false) + ".xyz), " + NormalWorldSpace;

		/* The transmission of this path (environment or grab pass) reads the reflected direction too. */
		if ( reflects || m_transmissionFromEnvironment || m_transmissionFromGrabPass )
		{
			vertexStage.declare(Tessaline::Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec3", ReflectionTexCoord, "smooth"});

			Tessaline::Code{vertexStage, Tessaline::Location::Main} <<
				"vec3 reflectDir = reflect(" << incident << ");" << Tessaline::Line::End <<
				ReflectionTexCoord << " = reflectDir;";
		}

		if ( refracts )
		{
			vertexStage.declare(Tessaline::Declaration::StageOutput{generator.getNextShaderVariableLocation(), "vec3", RefractionTexCoord, "smooth"});

			// The ray enters from a medium of index 1, so an index of 1.5 gives an eta of about
			// 0.667. As setIOR keeps the index at 1 or more, eta stays at or below 1 and refract
			// does not run into total internal reflection.
			Tessaline::Code{vertexStage, Tessaline::Location::Main} <<
				"float eta = 1.0 / " << Tessaline::MaterialUB("refractionIOR") << ';' << Tessaline::Line::End <<
				"vec3 refractDir = refract(" << incident << ", eta);" << Tessaline::Line::End <<
				RefractionTexCoord << " = refractDir;";
		}
	}

	void
	StandardResource::generateParallaxVertexCode (Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & vertexStage) const
	{
		if ( !m_hasHeightMap )
		{
			return;
		}

		// The fragment code measures the distance to the camera from this position and turns the
		// view direction into tangent space with this matrix.
		vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::ToNextStage);
		vertexStage.requestSynthesizeInstruction(WorldTBNMatrix, VariableScope::ToNextStage);

		const bool environmentDeclaresCamera = this->isComponentPresent(ComponentType::Reflection) || m_reflectionFromEnvironment
			|| this->isComponentPresent(ComponentType::Refraction) || m_refractionFromEnvironment;

		if ( !environmentDeclaresCamera )
		{
			this->declareCameraWorldPosition(generator, vertexStage);
		}
	}

	// Writes to output the GLSL lines that define the constant named by depth and two helpers with
	// that name as their prefix. The other string parameters are GLSL expressions pasted in as
	// they are; uv must not be empty, because transformedTexCoords would then choose coordinates
	// of its own. On false, output is left unchanged.
	bool
	StandardResource::generateSurfaceDisplacementCode (const Tessaline::Generator::Abstract & generator, Tessaline::AbstractVertexStage & stage, const std::string & uv, const std::string & uvStep,
		const std::string & metresPerUV, const std::string & distance, const std::string & depth, std::string & output) const
	{
		const auto * height = this->textureComponent(ComponentType::Displacement);

		// The tests run from left to right, so a material without a height map declares nothing in
		// the stage.
		if ( height == nullptr || !m_hasHeightMap || !generator.declareMaterialUniformBlock(*this, stage, 0) )
		{
			return false;
		}

		const auto * textureType = height->textureType();

		if ( textureType == nullptr || !stage.declare(Tessaline::Declaration::Sampler{generator.setIndexes().set(Tessaline::SetType::PerModelLayer), height->bindingPoint(), textureType, height->samplerName()}) )
		{
			return false;
		}

		// With a hand-over from 10 to 20, a distance of 15 leaves half the relief; an equal pair
		// keeps all of it, since smoothstep is undefined there. A uvStep of 1/64 on a map 1024
		// texels wide spans 16 texels and reads level 4, while steps below one texel read level 0.
		// A texel of 0.25, a height scale of 0.05 and 2 metres per UV unit give a depth of 0.75 *
		// 0.05 * 2 = 0.075 at full relief.
		const std::string handover = Tessaline::MaterialUB("parallaxHandover");
		const std::string sampler = height->samplerName();

		/* Full relief nearer than the hand-over start, none beyond its end; the mip level matches one step of the grid.
		 * The map stores height: one minus the texel is the depth below the surface. */
		output =
			"const float " + depth + "Handover = " + handover + ".y > " + handover + ".x ? 1.0 - smoothstep(" + handover + ".x, " + handover + ".y, " + distance + ") : 1.0;\n"
			"\tconst float " + depth + "Lod = max(log2(max(" + uvStep + " * float(textureSize(" + sampler + ", 0).x), 1.0)), 0.0);\n"
			"\tconst float " + depth + " = (1.0 - textureLod(" + sampler + ", " + this->transformedTexCoords(ComponentType::Displacement, height, uv) + ", " + depth + "Lod)." + channelLetter(height->sourceChannel()) + ") * "
			+ Tessaline::MaterialUB("heightScale") + " * " + metresPerUV + " * " + depth + "Handover;";

		return true;
	}

	// Emits a ray march through the height map. It walks down in equal layers until the ray is
	// below the surface, halves the last interval five times, which narrows it to 1/32 of a layer,
	// and finally interpolates between the two ends. The result is pomTexCoords, which textCoords
	// hands to the 2D reads while m_parallaxActive is set.
	bool
	StandardResource::generateParallaxFragmentCode (const Tessaline::Generator::Abstract & generator, Tessaline::FragmentShader & fragmentStage, const Component::Texture & height) const
	{
		// The shader takes x as the largest layer count and y and z as the distances between which
		// the effect fades out.
		const std::string P = Tessaline::MaterialUB("parallaxParameters");
		const std::string H = Tessaline::MaterialUB("parallaxHandover");
		const std::string sampler = height.samplerName();
		const std::string letter = channelLetter(height.sourceChannel());
		// Giving the base explicitly keeps these reads away from textCoords, which may answer
		// pomTexCoords, the very value being computed.
		const auto coordinates = [this, &height] (const char * base) { return this->transformedTexCoords(ComponentType::Displacement, &height, base); };
		// Inside the loop and its branches implicit derivatives are undefined, so the gradients
		// are taken once beforehand and passed to textureGrad. As in the displacement code, depth
		// is one minus the stored height.
		const auto depthAt = [&] (const char * point) { return "1.0 - textureGrad(" + sampler + ", " + coordinates(point) + ", pomHeightDx, pomHeightDy)." + letter; };

		/* With mesh shading, the geometry carries the relief near the camera and the parallax the rest. */
		const std::string handover = generator.isMeshShadingAvailable() ?
			"(" + H + ".y > " + H + ".x ? smoothstep(" + H + ".x, " + H + ".y, length(pomToCamera)) : 0.0)" : std::string{"1.0"};

		using Tessaline::Line;

		// Starts pomTexCoords from the unshifted coordinates, so it stays valid if the march is
		// skipped. With 32 layers set and no fade, a head-on view (z = 1) marches 8 layers, z =
		// 0.5 gives 20, and a grazing view comes close to 32; a fade of 0.5 halves these numbers.
		// The fade scales the shift as well, so the relief flattens gradually instead of ending at
		// a visible edge.
		Tessaline::Code{fragmentStage, Tessaline::Location::Top} <<
			"vec2 pomTexCoords = " << Primary2DTextureCoordinates << ';' << Line::End <<
			"const vec2 pomHeightDx = dFdx(" << coordinates(Primary2DTextureCoordinates) << ");" << Line::End <<
			"const vec2 pomHeightDy = dFdy(" << coordinates(Primary2DTextureCoordinates) << ");" << Line::End <<
			"const vec3 pomToCamera = CameraWorldPosition - " << PositionWorldSpace << ".xyz;" << Line::End <<
			"const float pomFade = (1.0 - smoothstep(" << P << ".y, " << P << ".z, length(pomToCamera))) * " << handover << ';' << Line::End <<
			"const vec3 pomView = transpose(" << WorldTBNMatrix << ") * normalize(pomToCamera);" << Line::End <<
			"if ( pomFade > 0.0 && " << P << ".x >= 1.0 && pomView.z > 0.0 ) {" << Line::End <<
			"	const float pomLayers = clamp(floor(mix(" << P << ".x, " << P << ".x * 0.25, pomView.z) * pomFade), 1.0, 64.0);" << Line::End <<
			"	const float pomLayerDepth = 1.0 / pomLayers;" << Line::End <<
			/* The division by z is the parallax proper; its bound limits a grazing ray's shift to five depths. */
			"	const vec2 pomDelta = vec2(pomView.x, -pomView.y) / max(pomView.z, 0.2) * (" << Tessaline::MaterialUB("heightScale") << " * pomFade) * pomLayerDepth;" << Line::End <<
			"	vec2 pomCurrent = " << Primary2DTextureCoordinates << ';' << Line::End <<
			"	float pomCurrentLayer = 0.0;" << Line::End <<
			"	float pomCurrentDepth = " << depthAt("pomCurrent") << ';' << Line::End <<
			"	vec2 pomPrevious = pomCurrent;" << Line::End <<
			"	float pomPreviousDepth = pomCurrentDepth;" << Line::End <<
			"	for ( int pomIndex = 0; pomIndex < 64; ++pomIndex ) {" << Line::End <<
			"		if ( float(pomIndex) >= pomLayers || pomCurrentLayer >= pomCurrentDepth ) { break; }" << Line::End <<
			"		pomPrevious = pomCurrent;" << Line::End <<
			"		pomPreviousDepth = pomCurrentDepth;" << Line::End <<
			"		pomCurrent -= pomDelta;" << Line::End <<
			"		pomCurrentLayer += pomLayerDepth;" << Line::End <<
			"		pomCurrentDepth = " << depthAt("pomCurrent") << ';' << Line::End <<
			"	}" << Line::End <<
			"	float pomPreviousLayer = max(pomCurrentLayer - pomLayerDepth, 0.0);" << Line::End <<
			"	for ( int pomStep = 0; pomStep < 5; ++pomStep ) {" << Line::End <<
			"		const vec2 pomMiddle = 0.5 * (pomPrevious + pomCurrent);" << Line::End <<
			"		const float pomMiddleLayer = 0.5 * (pomPreviousLayer + pomCurrentLayer);" << Line::End <<
			"		const float pomMiddleDepth = " << depthAt("pomMiddle") << ';' << Line::End <<
			"		if ( pomMiddleLayer >= pomMiddleDepth ) { pomCurrent = pomMiddle; pomCurrentLayer = pomMiddleLayer; pomCurrentDepth = pomMiddleDepth; }" << Line::End <<
			"		else { pomPrevious = pomMiddle; pomPreviousLayer = pomMiddleLayer; pomPreviousDepth = pomMiddleDepth; }" << Line::End <<
			"	}" << Line::End <<
			"	const float pomAfter = pomCurrentDepth - pomCurrentLayer;" << Line::End <<
			"	const float pomBefore = pomPreviousDepth - pomPreviousLayer;" << Line::End <<
			"	const float pomSpan = pomAfter - pomBefore;" << Line::End <<
			"	const float pomWeight = abs(pomSpan) > 0.00001 ? clamp(pomAfter / pomSpan, 0.0, 1.0) : 0.0;" << Line::End <<
			"	pomTexCoords = mix(pomCurrent, pomPrevious, pomWeight);" << Line::End <<
			'}';

		return true;
	}

	std::string
	StandardResource::textCoords (const Component::Texture * component) const
	{
		// The test for 3D coordinates comes first, so a volumetric texture is not shifted by the
		// parallax.
		if ( const auto texture = component->texture(); texture != nullptr && texture->request3DTextureCoordinates() )
		{
			return Primary3DTextureCoordinates;
		}

		// The shifted name exists only in a shader that holds the parallax block, so
		// m_parallaxActive must be set only for such a shader.
		return m_parallaxActive ? "pomTexCoords" : Primary2DTextureCoordinates;
	}

	std::string
	StandardResource::transformedTexCoords (ComponentType type, const Component::Texture * component, const std::string & base) const
	{
		// Volumetric textures skip the uniform transform altogether, and a given base is ignored
		// for them.
		if ( const auto texture = component->texture(); texture != nullptr && texture->request3DTextureCoordinates() )
		{
			return Primary3DTextureCoordinates;
		}

		// The numeric value of the component type is its position in the uniform array, four to a
		// vector: type 6 reads uvwIndex[1][2]. Renumbering the enumeration therefore moves the
		// entries, and whatever fills the array has to follow.
		const auto lane = static_cast< uint32_t >(type);
		const std::string entry = Tessaline::MaterialUB("uvwIndex") + "[" + std::to_string(lane / 4) + "][" + std::to_string(lane % 4) + "]";
		const bool twoSets = this->isFlagEnabled(TextureEnabled) && this->isFlagEnabled(UseSecondaryTextureCoordinates);

		// With two coordinate sets, an entry packs two things: the low three bits are the
		// transform slot and the bit of value 8 selects the secondary set. An entry of 11 means
		// slot 3 on the secondary set. With one set, the whole entry is the slot.
		const std::string slot = twoSets ? "(int(" + entry + ") & 7)" : "int(" + entry + ")";
		std::string coordinates = base;

		// A caller's base is used as it stands; only without one are the parallax and the choice
		// of the set applied.
		if ( coordinates.empty() )
		{
			coordinates = this->textCoords(component);

			if ( twoSets )
			{
				// The parallax shift applies to the primary side only; the secondary coordinates
				// are read as interpolated.
				coordinates = "((int(" + entry + ") & 8) != 0 ? " + Secondary2DTextureCoordinates + " : " + coordinates + ")";
			}
		}

		// GLSL fills mat2 by columns, so (x, y) becomes (r.x * x + r.y * y, r.x * y - r.y * x).
		// With a rotation of (0, 1) and a transform of (2, 2, 0.5, 0), the coordinates (0.25, 0)
		// are scaled to (0.5, 0), rotated to (0, -0.5) and moved to (0.5, -0.5).
		const std::string rotation = Tessaline::MaterialUB("uvwRotation") + "[" + slot + "]";
		const std::string transform = Tessaline::MaterialUB("uvwTransform") + "[" + slot + "]";

		/* Scale, then rotate, then offset. */
		return "(mat2(" + rotation + ".x, -" + rotation + ".y, " + rotation + ".y, " + rotation + ".x) * (" + coordinates + " * " + transform + ".xy) + " + transform + ".zw)";
	}

	// Decides whether several components can take their channels from one read of the same
	// binding. texelExpression and declareSharedFetches both ask it, so the constant is declared
	// exactly where its name is used.
	bool
	StandardResource::sharesFetch (uint32_t binding) const
	{
		const auto heading = std::ranges::find_if(m_textureBindings, [binding] (const TextureBinding & entry) {
			return entry.texture != nullptr && entry.texture->bindingPoint() == binding;
		});

		if ( heading == m_textureBindings.end() )
		{
			return false;
		}

		const auto texture = heading->texture->texture();
		const auto resource = heading->texture->textureResource();

		// Sharing is tied to the resource's name: without the "Packed/" prefix, components read
		// the texture separately even if they have the binding in common.
		if ( (texture != nullptr && texture->request3DTextureCoordinates()) || resource == nullptr || !resource->name().starts_with("Packed/") )
		{
			return false;
		}

		size_t readers = 0;

		for ( const auto & [type, component] : m_components )
		{
			// The displacement does not count, because the height map is read through textureGrad
			// or textureLod with gradients or a level of its own.
			if ( type == ComponentType::Displacement || component->type() != Component::Kind::Texture )
			{
				continue;
			}

			if ( static_cast< const Component::Texture & >(*component).bindingPoint() == binding )
			{
				++readers;
			}
		}

		// A single reader gains nothing from a shared constant. Two components on one packed image
		// share it; one component plus the displacement does not.
		return readers >= 2;
	}

	std::string
	StandardResource::texelExpression (ComponentType type, const Component::Texture * component) const
	{
		if ( this->sharesFetch(component->bindingPoint()) )
		{
			// The name has to match the constant written by declareSharedFetches: binding 3 gives
			// materialTexel3.
			return "materialTexel" + std::to_string(component->bindingPoint());
		}

		return std::string{"texture("} + component->samplerName() + ", " + this->transformedTexCoords(type, component, {}) + ")";
	}

	// Has to run before the text of texelExpression is used in the shader, since that text may
	// name these constants. Without shared textures it declares nothing and returns true.
	bool
	StandardResource::declareSharedFetches (Tessaline::FragmentShader & fragmentStage, uint32_t materialSet) const
	{
		for ( const auto & [type, component] : m_components )
		{
			if ( component->type() != Component::Kind::Texture )
			{
				continue;
			}

			const auto * texture = static_cast< const Component::Texture * >(component.get());
			// Only the component listed in m_textureBindings emits the constant; the others on
			// that binding would declare it a second time.
			const bool heads = std::ranges::any_of(m_textureBindings, [texture] (const TextureBinding & entry) { return entry.texture == texture; });

			if ( !heads || !this->sharesFetch(texture->bindingPoint()) )
			{
				continue;
			}

			const auto * textureType = texture->textureType();

			// The sampler is declared here because the constant below already reads from it.
			if ( textureType == nullptr || !fragmentStage.declare(Tessaline::Declaration::Sampler{materialSet, texture->bindingPoint(), textureType, texture->samplerName()}) )
			{
				return false;
			}

			// The coordinates are those of the listed component, so the components sharing the
			// texel all get its slot and transform.
			Tessaline::Code{fragmentStage, Tessaline::Location::Top} << "const vec4 materialTexel" << texture->bindingPoint() << " = texture(" << texture->samplerName() << ", " << this->transformedTexCoords(type, texture, {}) << ");";
		}

		return true;
	}

	// Emits the incident direction and a normal turned towards the viewer. It relies on the
	// position and normal or tangent frame and on the camera position that the vertex stage passes
	// on under the scene generator.
	void
	StandardResource::declareEnvironmentFrame (Tessaline::FragmentShader & fragmentStage) const
	{
		const bool normalMapped = this->isComponentPresent(ComponentType::Normal);
		const std::string normal = normalMapped ? std::string{"normalize("} + WorldTBNMatrix + " * " + SurfaceNormalVector + ")" : std::string{"normalize("} + NormalWorldSpace + ")";
		// With a normal map, the third column of the tangent frame, the unperturbed normal,
		// decides which side is seen; a strongly tilted mapped normal could give the wrong answer.
		const std::string reference = normalMapped ? std::string{WorldTBNMatrix} + "[2]" : std::string{"reflectionNormalRaw"};

		// The incident direction runs from the camera to the surface, so a positive dot product
		// means a back face. With a direction of (0, 0, -1), a normal of (0, 0, 1) is kept, while
		// (0, 0, -1) is negated to (0, 0, 1). The raw normal comes before the test because the
		// test may name it.
		Tessaline::Code{fragmentStage, Tessaline::Location::Top} <<
			"const vec3 reflectionI = normalize(" << PositionWorldSpace << ".xyz - " << CameraWorldPosition << ");" << Tessaline::Line::End <<
			"const vec3 reflectionNormalRaw = " << normal << ';' << Tessaline::Line::End <<
			"const vec3 reflectionNormal = dot(" << reference << ", reflectionI) > 0.0 ? -reflectionNormalRaw : reflectionNormalRaw;";
	}
}
