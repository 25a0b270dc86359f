/*
 * Builds ready-made meshes (solids, gizmos, grids, gem cuts) and hands them out as shared
 * resources registered in a container under a name. A typical request writes its arguments as
 * text, estimates its triangle count and gives generate() a lambda; generate() finds the
 * container, makes up a name if none was given and registers a creation callback. That callback
 * works on copies of m_parameters and of the arguments: it generates the shape, applies the
 * transform and loads the resource. Requests that don't fit the indexed path go to their container
 * directly. An automatic name hashes the parameters with the argument text, so whatever alters a
 * mesh must appear in one of the two.
 */
#include "ResourceGenerator.hpp"

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <numbers>
#include <sstream>

#include "Base/Hash.hpp"
#include "Base/VertexFactory/ShapeAssembler.hpp"
#include "Base/VertexFactory/ShapeGeneratorGems.hpp"
#include "Base/VertexFactory/ShapeGeneratorPolyhedra.hpp"
#include "IndexedVertexResource.hpp"
#include "Resources/AbstractServiceProvider.hpp"
#include "Resources/Container.hpp"
#include "Tracer.hpp"
#include "VertexGridResource.hpp"
#include "VertexResource.hpp"

namespace Ovl::Graphics::Geometry
{
	namespace
	{
		namespace Generator = Base::VertexFactory::ShapeGenerator;

		using Shape = Interface::Shape;
		using Options = Base::VertexFactory::ShapeBuilderOptions< float >;
		using Matrix4 = Base::Math::Matrix< 4, float >;
		using Vector3 = Base::Math::Vector< 3, float >;

		/** @brief The multiplier as absolute values, a Y or Z at most the float epsilon taking |X|. */
		Vector3
		absoluteMultiplier (const Vector3 & multiplier) noexcept
		{
			const auto x = std::abs(multiplier[0]);
			// Y and Z fall back to X, so a multiplier given on one axis applies to all three: (2,
			// 0, -3) becomes (2, 2, 3). X has no fallback of its own, so (0, 0, 0) stays zero.
			const auto pick = [x] (float value) { return std::abs(value) <= FLT_EPSILON ? x : std::abs(value); };

			return {x, pick(multiplier[1]), pick(multiplier[2])};
		}

		/** @brief The parameter text of a request: floats with six decimals, counts in decimal, joined by commas. */
		class ParameterText final
		{
			public:

				// Fixed notation with a set precision makes the text depend on the value alone:
				// 1.5 is written 1.500000. Floats that agree to six decimals give the same text,
				// and therefore the same automatic name.
				ParameterText () { m_stream << std::fixed << std::setprecision(6); }

				// Returns the object itself so that the next comma of the fold in parameterText()
				// finds a ParameterText on its left. The overloads need exact types: a plain int
				// would convert equally well to float and to uint32_t and be ambiguous.
				ParameterText &
				operator, (float value)
				{
					this->separate();
					m_stream << value;

					return *this;
				}

				ParameterText &
				operator, (uint32_t value)
				{
					this->separate();
					m_stream << value;

					return *this;
				}

				// Writes a word instead of the numeric value, so reordering the enumeration leaves
				// the names unchanged. Whatever is neither Planar nor PerSegment reads "none"; a
				// further mapping needs its own word here to get names of its own.
				ParameterText &
				operator, (CapUVMapping mapping)
				{
					this->separate();
					m_stream << (mapping == CapUVMapping::Planar ? "planar" : (mapping == CapUVMapping::PerSegment ? "perSegment" : "none"));

					return *this;
				}

				ParameterText &
				operator, (const Vector3 & vector)
				{
					this->separate();
					m_stream << vector;

					return *this;
				}

				[[nodiscard]]
				std::string text () const { return m_stream.str(); }

			private:

				// Called before each value is written, it puts commas between values and none in
				// front of the first: 1.5 then 8 gives "1.500000,8".
				void
				separate ()
				{
					if ( !m_empty )
					{
						m_stream << ',';
					}

					m_empty = false;
				}

				std::ostringstream m_stream;
				bool m_empty{true};
		};

		// The fold starts from text and applies the overloaded commas from left to right: for 2.0F
		// and 8U it evaluates ((text, 2.0F), 8U) and yields "2.000000,8". A type without a usable
		// overload would fall back to the built-in comma and drop out of the text with no error,
		// which is why an enumeration such as the arrow's direction is cast to uint32_t by its
		// caller.
		template< typename... values_t >
		std::string
		parameterText (values_t... values)
		{
			ParameterText text;
			static_cast< void >((text, ..., values));

			return text.text();
		}

		/** @brief The turn of an arrow built along +Y towards the direction. */
		Matrix4
		turnTowards (PointTo direction) noexcept
		{
			constexpr auto Quarter = std::numbers::pi_v< float > / 2.0F;

			switch ( direction )
			{
				case PointTo::PositiveX :
					// A quarter turn about Z by a negative angle carries +Y onto +X; the positive
					// angle below carries it onto -X. About X, the positive quarter turn carries
					// +Y onto +Z and the negative one onto -Z.
					return Matrix4::rotation(-Quarter, Vector3{0.0F, 0.0F, 1.0F});

				case PointTo::NegativeX :
					return Matrix4::rotation(Quarter, Vector3{0.0F, 0.0F, 1.0F});

				case PointTo::NegativeY :
					// A half turn needs an axis perpendicular to Y; X is used here, so the arrow's
					// Z side is reversed along with its Y.
					return Matrix4::rotation(std::numbers::pi_v< float >, Vector3{1.0F, 0.0F, 0.0F});

				case PointTo::PositiveZ :
					return Matrix4::rotation(Quarter, Vector3{1.0F, 0.0F, 0.0F});

				case PointTo::NegativeZ :
					return Matrix4::rotation(-Quarter, Vector3{1.0F, 0.0F, 0.0F});

				case PointTo::PositiveY :
				default :
					return Matrix4{};
			}
		}

		/** @brief The options of the gizmos: the parameters' first multiplier and placement, nothing else. */
		Options
		gizmoOptions (const GenerationParameters & parameters) noexcept
		{
			// The flags and the invert setting of the parameters are not read here, unlike in
			// getShapeBuilderOptions(), and the secondary multiplier is fixed at 1. Vertex colours
			// are switched on later, by the builders that choose a colour.
			Options options;
			options.globalVertexColor = {0.5F, 0.5F, 0.5F, 1.0F};
			options.globalNormal = {0.0F, 0.0F, -1.0F};
			options.textureCoordinatesMultiplier = absoluteMultiplier(parameters.textureCoordinatesMultiplier);
			options.secondaryTextureCoordinatesMultiplier = {1.0F, 1.0F, 1.0F};
			options.shareVertices = true;
			options.centerAtBottom = parameters.placeOnGround;
			options.flipGeometry = false;

			return options;
		}

		/** @brief Shaft, cone and base disk of an arrow of size s along +Y, the head starting at headStart. */
		void
		addArrowPieces (Shape & target, float size, float headStart, Options options)
		{
			// The assembler appends to the target, so pieces already in it stay and several calls
			// can build up one shape. The dimensions all scale with size: for size 10 the shaft
			// has radius 0.15 and length 10 and is moved up by 0.3, and the head narrows from
			// radius 0.6 to 0 over a height of 2.
			Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{target};

			const auto shaft = Generator::generateCylinder< float, uint32_t >(0.015F * size, 0.015F * size, size, 8, 1, CapUVMapping::Planar, options);
			assembler.merge(shaft, Matrix4::translation({0.0F, 0.03F * size, 0.0F}), false);

			const auto head = Generator::generateCylinder< float, uint32_t >(0.06F * size, 0.0F, 0.2F * size, 8, 1, CapUVMapping::Planar, options);
			assembler.merge(head, Matrix4::translation({0.0F, headStart, 0.0F}), false);

			// The disk closes the underside of the head, so it has to face the other way from the
			// default. Options is a by-value copy, and the flip comes after the shaft and head are
			// generated, so it touches neither them nor the caller's options.
			options.flipGeometry = true;
			const auto base = Generator::generateDisk< float, uint32_t >(0.0F, 0.06F * size, 8, 1, CapUVMapping::Planar, options);
			assembler.merge(base, Matrix4::translation({0.0F, headStart, 0.0F}), false);
		}

		/** @brief The white ball at the origin of the gizmos. */
		void
		addBall (Shape & target, float size, Options options)
		{
			// Overrides whatever colour the options arrive with, on a local copy: the ball stays
			// white even when buildArrow() passes options carrying the arrow's colour.
			options.enableVertexColor = true;
			options.useGlobalVertexColor = true;
			options.globalVertexColor = {1.0F, 1.0F, 1.0F, 1.0F};

			Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{target};
			assembler.merge(Generator::generateSphere< float, uint32_t >(0.045F * size, 8, 8, options), false);
		}

		// Runs after generation, so the transform acts on the finished mesh, including any
		// placement on the ground and, for an arrow, its turn towards a direction. An identity
		// matrix leaves the shape untouched and saves a pass over its vertices.
		void
		applyTransform (Shape & shape, const GenerationParameters & parameters)
		{
			if ( !parameters.transform.isIdentity() )
			{
				shape.transform(parameters.transform, true);
			}
		}
	}

	// The fields are listed by hand here, in the assignment and in uniqueIdentifier(). A new field
	// has to be added to all three: left out of the copies, it would be lost on the way into the
	// creation callbacks, which hold a copy of the parameters.
	GenerationParameters::GenerationParameters (const GenerationParameters & copy) noexcept
		: FlagTrait{copy.flags()},
		vertexColor{copy.vertexColor},
		transform{copy.transform},
		textureCoordinatesMultiplier{copy.textureCoordinatesMultiplier},
		secondaryTextureCoordinatesMultiplier{copy.secondaryTextureCoordinatesMultiplier},
		placeOnGround{copy.placeOnGround},
		invert{copy.invert},
		uniformColor{copy.uniformColor}
	{

	}

	GenerationParameters &
	GenerationParameters::operator= (const GenerationParameters & copy) noexcept
	{
		// The guard matters for more than speed: the flags are cleared before copy.flags() is
		// read, so assigning an object to itself would otherwise lose them.
		if ( this != &copy )
		{
			// Enabling flags adds to those already set, so the old ones are cleared first. With
			// flags 1 in the target and 2 in the source, the result is 2 rather than 3.
			this->disableFlag(~0U);
			this->enableFlag(copy.flags());
			vertexColor = copy.vertexColor;
			transform = copy.transform;
			textureCoordinatesMultiplier = copy.textureCoordinatesMultiplier;
			secondaryTextureCoordinatesMultiplier = copy.secondaryTextureCoordinatesMultiplier;
			placeOnGround = copy.placeOnGround;
			invert = copy.invert;
			uniformColor = copy.uniformColor;
		}

		return *this;
	}

	// Gives the parameters' share of the text hashed by generateName(). Fields are written in a
	// fixed order with commas between them, and the booleans as 1 or 0. The vertex colour is
	// included even when uniformColor is off, so two colours give two names in either case.
	std::string
	GenerationParameters::uniqueIdentifier () const
	{
		std::ostringstream text;
		text << vertexColor << ',' << transform << ',' << textureCoordinatesMultiplier << ',' << secondaryTextureCoordinatesMultiplier << ',' << this->flags() << ','
			<< (placeOnGround ? 1 : 0) << ',' << (invert ? 1 : 0) << ',' << (uniformColor ? 1 : 0);

		return text.str();
	}

	// The flags decide which attributes are enabled; the three arguments ask in addition for
	// computed values and count only when the matching flag is set. The requests in this document
	// pass false for all three, so there the flags, the placement, the multipliers and the uniform
	// colour decide alone.
	Base::VertexFactory::ShapeBuilderOptions< float >
	GenerationParameters::getShapeBuilderOptions (bool generateNormals, bool generateTextureCoordinates, bool generateVertexColor) const noexcept
	{
		// True as soon as one of the given bits is set, not only when all are: with the secondary
		// coordinates flag alone, the test on primary and secondary together still succeeds.
		const auto has = [this] (uint32_t bits) { return (this->flags() & bits) != 0; };

		Options options;
		options.globalVertexColor = {0.5F, 0.5F, 0.5F, 1.0F};
		options.globalNormal = {0.0F, 0.0F, -1.0F};
		options.useGlobalNormal = false;
		options.enableNormal = has(EnableNormal);
		options.enableTextureCoordinates = has(EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates);
		options.enableVertexColor = has(EnableVertexColor);
		options.enableInfluence = has(EnableInfluence);
		options.enableWeight = has(EnableWeight);
		options.centerAtBottom = placeOnGround;
		options.flipGeometry = invert;
		options.textureCoordinatesMultiplier = absoluteMultiplier(textureCoordinatesMultiplier);
		options.secondaryTextureCoordinatesMultiplier = absoluteMultiplier(secondaryTextureCoordinatesMultiplier);

		// Asks the builder to compute the tangent space along with the normals. Without
		// EnableNormal the request is ignored and computeTBNSpace keeps its default.
		if ( generateNormals && has(EnableNormal) )
		{
			options.enableNormal = true;
			options.computeTBNSpace = true;
		}

		if ( generateTextureCoordinates && has(EnablePrimaryTextureCoordinates | EnableSecondaryTextureCoordinates) )
		{
			options.enableTextureCoordinates = true;
			options.generateTextureCoordinates = true;
		}

		if ( generateVertexColor && has(EnableVertexColor) )
		{
			options.enableTextureCoordinates = true;
			options.vertexColorFromPosition = true;
			options.useGlobalVertexColor = false;
		}

		// Comes last so that a uniform colour wins over colours taken from positions: when both
		// are requested, useGlobalVertexColor ends up true and vertexColorFromPosition false. It
		// is also the one case where the parameters' vertexColor replaces the grey set at the top.
		if ( uniformColor )
		{
			options.globalVertexColor = {vertexColor.red(), vertexColor.green(), vertexColor.blue(), vertexColor.alpha()};
			options.enableTextureCoordinates = true;
			options.useGlobalVertexColor = true;
			options.vertexColorFromPosition = false;
		}

		return options;
	}

	// The result looks like "+Sphere(" followed by an MD5 digest and ")". The same kind,
	// parameters and arguments always give the same name, so an identical request asks the
	// container for the same entry. The kind stays outside the digest and keeps apart shapes whose
	// argument lists match, such as a sphere and a hemisphere.
	std::string
	ResourceGenerator::generateName (const char * kind, const std::string & parameterText) const
	{
		return std::string{"+"} + kind + "(" + Base::Hash::md5(m_parameters.uniqueIdentifier() + "-" + parameterText) + ")";
	}

	// Common path of the indexed shapes. The estimate is used solely for the size limit and has no
	// influence on the generated mesh. The kind is kept as a bare pointer inside the callback, so
	// it must be a string literal or otherwise outlive it.
	template< typename generator_t >
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::generate (const char * kind, uint64_t estimatedTriangles, const std::string & parameterText, std::string name, generator_t && generator)
	{
		auto * container = m_serviceProvider.container< IndexedVertexResource >();

		if ( container == nullptr )
		{
			TraceError{ClassId} << "No container of indexed geometries: '" << kind << "' cannot be generated !";

			return {};
		}

		// A name from the caller is used as it stands: neither the parameters nor the arguments
		// enter it, so the caller has to keep different meshes under different names.
		if ( name.empty() )
		{
			name = this->generateName(kind, parameterText);
		}

		// Parameters and generator are captured by value, so the callback depends neither on this
		// object nor on later changes to m_parameters. The flags are also passed to the container,
		// separately from the copy that the generator reads.
		return container->getOrCreateResource(name, [parameters = m_parameters, generator = std::forward< generator_t >(generator), kind, estimatedTriangles] (IndexedVertexResource & resource) {
			/* The counts come from the caller: a shape too large to hold is refused before anything is allocated. */
			if ( estimatedTriangles > MaximumTriangles )
			{
				// The request still ends in a load, with an empty shape, and the callback returns
				// what that load reports. The generator is not called on this path.
				TraceError{ClassId} << "The " << kind << " '" << resource.name() << "' would have about " << estimatedTriangles << " triangles (at most " << MaximumTriangles << ") ! Not generated.";

				return resource.load(Shape{});
			}

			// The generator receives the captured parameters as an argument instead of reading
			// m_parameters, so the mesh matches the parameters that went into its automatic name.
			auto shape = generator(parameters);
			applyTransform(shape, parameters);

			return resource.load(std::move(shape));
		}, m_parameters.flags());
	}

	// Registers a shape the caller has already built. Of the parameters only the flags are used:
	// the transform is not applied, no triangle limit is checked and the name is taken as given,
	// with no automatic one.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::shape (const Interface::Shape & shape, const std::string & name)
	{
		auto * container = m_serviceProvider.container< IndexedVertexResource >();

		if ( container == nullptr )
		{
			TraceError{ClassId} << "No container of indexed geometries: '" << name << "' cannot be made !";

			return {};
		}

		// The shape is copied into the callback because the caller's reference may not last as
		// long. The lambda is mutable so that this copy can really be moved into load(); in a
		// const call operator, std::move would yield a const object and lead to another copy.
		return container->getOrCreateResource(name, [copy = shape] (IndexedVertexResource & resource) mutable { return resource.load(std::move(copy)); }, m_parameters.flags());
	}

	// Repeats the steps of generate() because it targets the container of VertexResource, while
	// generate() is tied to the indexed one. With a single triangle there is no estimate to check.
	std::shared_ptr< VertexResource >
	ResourceGenerator::triangle (float size, std::string name)
	{
		auto * container = m_serviceProvider.container< VertexResource >();

		if ( container == nullptr )
		{
			TraceError{ClassId} << "No container of geometries: 'ShapeTriangle' cannot be generated !";

			return {};
		}

		if ( name.empty() )
		{
			name = this->generateName("ShapeTriangle", parameterText(size));
		}

		return container->getOrCreateResource(name, [parameters = m_parameters, size] (VertexResource & resource) {
			auto shape = Generator::generateTriangle< float, uint32_t >(size, parameters.getShapeBuilderOptions(false, false, false));
			applyTransform(shape, parameters);

			return resource.load(std::move(shape));
		}, m_parameters.flags());
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::quad (float width, float height, std::string name)
	{
		return this->generate("Quad", 2, parameterText(width, height), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateQuad< float, uint32_t >(width, height, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::cuboid (float width, float height, float depth, std::string name)
	{
		// Six faces of two triangles each make 12.
		return this->generate("Cuboid", 12, parameterText(width, height, depth), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateCuboid< float, uint32_t >(width, height, depth, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	// Shares its kind with the overload taking three sizes, so only the argument text
	// distinguishes their automatic names: here two vectors, there three floats.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::cuboid (const Vector3 & maximum, const Vector3 & minimum, std::string name)
	{
		return this->generate("Cuboid", 12, parameterText(maximum, minimum), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateCuboid< float, uint32_t >(maximum, minimum, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::hollowedCube (float size, float thickness, CapUVMapping mapping, std::string name)
	{
		return this->generate("HollowedCube", 96, parameterText(size, thickness, mapping), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateHollowedCube< float, uint32_t >(size, thickness, mapping, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::sphere (float radius, uint32_t slices, uint32_t stacks, std::string name)
	{
		// Each cell of the slice and stack grid counts as two triangles: 32 slices and 16 stacks
		// give 1024. Starting with 2ULL makes the product 64 bits wide: 65536 by 65536 gives
		// 8589934592, where a 32-bit product would wrap to 0 and pass the limit.
		return this->generate("Sphere", 2ULL * slices * stacks, parameterText(radius, slices, stacks), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateSphere< float, uint32_t >(radius, slices, stacks, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::geodesicSphere (float radius, uint32_t depth, std::string name)
	{
		// An icosahedron's 20 faces are split in four at each level: depth 3 gives 20 * 64 = 1280
		// and depth 12 gives 335544320. Beyond 12 the largest 64-bit value stands in for the
		// count, because the shift would soon lose bits and, from 64 positions on, be undefined.
		return this->generate("GeodesicSphere", (depth > 12 ? UINT64_MAX : 20ULL << (2 * depth)), parameterText(radius, depth), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateGeodesicSphere< float, uint32_t >(radius, depth, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::cylinder (float baseRadius, float topRadius, float length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name)
	{
		// The wall takes 2 * slices * stacks, and the two added stacks leave room for the ends: 16
		// slices and 4 stacks give 2 * 16 * 6 = 192, of which 128 are the wall.
		return this->generate("Cylinder", 2ULL * slices * (stacks + 2), parameterText(baseRadius, topRadius, length, slices, stacks, mapping), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateCylinder< float, uint32_t >(baseRadius, topRadius, length, slices, stacks, mapping, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::disk (float outerRadius, float innerRadius, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name)
	{
		// The same grid count as the sphere, with the stacks running between the two radii. The
		// mapping doesn't alter the count but is part of the text, so each mapping gets its own
		// name.
		return this->generate("Disk", 2ULL * slices * stacks, parameterText(outerRadius, innerRadius, slices, stacks, mapping), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateDisk< float, uint32_t >(outerRadius, innerRadius, slices, stacks, mapping, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::torus (float majorRadius, float minorRadius, uint32_t slices, uint32_t stacks, std::string name)
	{
		return this->generate("Torus", 2ULL * slices * stacks, parameterText(majorRadius, minorRadius, slices, stacks), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateTorus< float, uint32_t >(majorRadius, minorRadius, slices, stacks, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::tetrahedron (float radius, std::string name)
	{
		return this->generate("Tetrahedron", 4, parameterText(radius), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateTetrahedron< float, uint32_t >(radius, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::hexahedron (float radius, std::string name)
	{
		return this->generate("Hexahedron", 12, parameterText(radius), std::move(name), [=] (const GenerationParameters & parameters) {
			// Turns the radius of the sphere through the corners into a cube edge: the half
			// diagonal is edge * sqrt(3) / 2, hence edge = 2 * radius / sqrt(3). A radius of 1
			// gives an edge of about 1.1547. Every polyhedron request thus takes a radius, though
			// this one is built as a cuboid.
			const auto edge = 2.0F * radius / 1.7320508F;

			return Generator::generateCuboid< float, uint32_t >(edge, edge, edge, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::octahedron (float radius, std::string name)
	{
		return this->generate("Octahedron", 8, parameterText(radius), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateOctahedron< float, uint32_t >(radius, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::dodecahedron (float radius, std::string name)
	{
		// Twelve pentagons, each cut into three triangles, make 36.
		return this->generate("Dodecahedron", 36, parameterText(radius), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateDodecahedron< float, uint32_t >(radius, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::icosahedron (float radius, std::string name)
	{
		return this->generate("Icosahedron", 20, parameterText(radius), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateIcosahedron< float, uint32_t >(radius, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::plane (float width, float depth, uint32_t widthDivisions, uint32_t depthDivisions, std::string name)
	{
		// Two triangles for each cell: 10 by 20 divisions give 400.
		return this->generate("Plane", 2ULL * widthDivisions * depthDivisions, parameterText(width, depth, widthDivisions, depthDivisions), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generatePlane< float, uint32_t >(width, depth, widthDivisions, depthDivisions, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::capsule (float radius, float length, uint32_t slices, uint32_t stacks, std::string name)
	{
		return this->generate("Capsule", 2ULL * slices * (stacks + 2), parameterText(radius, length, slices, stacks), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateCapsule< float, uint32_t >(radius, length, slices, stacks, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::hemisphere (float radius, uint32_t slices, uint32_t stacks, std::string name)
	{
		return this->generate("Hemisphere", 2ULL * slices * stacks, parameterText(radius, slices, stacks), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateHemisphere< float, uint32_t >(radius, slices, stacks, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::tube (float outerRadius, float innerRadius, float length, uint32_t slices, uint32_t stacks, CapUVMapping mapping, std::string name)
	{
		// Four times the cylinder's estimate for the same slices and stacks, since a tube has an
		// inner wall and ring-shaped ends as well: 16 slices and 4 stacks give 768.
		return this->generate("Tube", 8ULL * slices * (stacks + 2), parameterText(outerRadius, innerRadius, length, slices, stacks, mapping), std::move(name), [=] (const GenerationParameters & parameters) {
			return Generator::generateTube< float, uint32_t >(outerRadius, innerRadius, length, slices, stacks, mapping, parameters.getShapeBuilderOptions(false, false, false));
		});
	}

	// Builds the arrow along +Y and turns it as a whole at the end, so the pieces need no
	// knowledge of the direction. The colour is the parameters' vertexColor whether or not
	// uniformColor is set. The parameters' transform is left to generate(), which applies it
	// afterwards.
	Interface::Shape
	ResourceGenerator::buildArrow (float size, PointTo direction, const GenerationParameters & parameters)
	{
		auto options = gizmoOptions(parameters);
		options.globalVertexColor = {parameters.vertexColor.red(), parameters.vertexColor.green(), parameters.vertexColor.blue(), parameters.vertexColor.alpha()};
		options.enableVertexColor = true;
		options.useGlobalVertexColor = true;

		Shape arrow;
		addArrowPieces(arrow, size, 1.03F * size, options);
		addBall(arrow, size, options);

		if ( direction != PointTo::PositiveY )
		{
			arrow.transform(turnTowards(direction), true);
		}

		return arrow;
	}

	Interface::Shape
	ResourceGenerator::buildAxis (float size, const GenerationParameters & parameters)
	{
		const auto options = gizmoOptions(parameters);

		/* One arrow piece a colour, its head reaching the shaft's end. */
		const auto piece = [&options, size] (const Base::Math::Vector< 4, float > & color) {
			// Works on a copy, so the colour of one arrow leaves the shared options unchanged for
			// the next arrow and for the ball.
			auto coloured = options;
			coloured.enableVertexColor = true;
			coloured.useGlobalVertexColor = true;
			coloured.globalVertexColor = color;

			Shape shape;
			addArrowPieces(shape, size, size, coloured);

			return shape;
		};

		Shape axis;
		Base::VertexFactory::ShapeAssembler< float, uint32_t > assembler{axis};
		// Y is green and merged without a turn, as the pieces are already built along it; X is red
		// and Z is blue. The ball is added once, after the three arrows, rather than once for
		// each.
		assembler.merge(piece({0.0F, 1.0F, 0.0F, 1.0F}), false);
		assembler.merge(piece({1.0F, 0.0F, 0.0F, 1.0F}), turnTowards(PointTo::PositiveX), false);
		assembler.merge(piece({0.0F, 0.0F, 1.0F, 1.0F}), turnTowards(PointTo::PositiveZ), false);
		addBall(axis, size, options);

		return axis;
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::arrow (float size, PointTo direction, std::string name)
	{
		// The ball of 8 slices and 8 stacks counts for 2 * 8 * 8 = 128 of the 200, which leaves 72
		// for the shaft, head and disk. The axis fits the same sum, 3 * 72 + 128 = 344.
		return this->generate("Arrow", 200, parameterText(size, static_cast< uint32_t >(direction)), std::move(name), [=] (const GenerationParameters & parameters) {
			return buildArrow(size, direction, parameters);
		});
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::axis (float size, std::string name)
	{
		return this->generate("Axis", 344, parameterText(size), std::move(name), [=] (const GenerationParameters & parameters) {
			return buildAxis(size, parameters);
		});
	}

	// Uses the grid container, so it bypasses generate(). The grid takes from the parameters only
	// the vertex colour, the X multiplier as it is (not its absolute value) and the flags. An
	// automatic name still covers all parameters, so a different transform gives a different name.
	std::shared_ptr< VertexGridResource >
	ResourceGenerator::surface (float size, uint32_t division, std::string name)
	{
		auto * container = m_serviceProvider.container< VertexGridResource >();

		if ( container == nullptr )
		{
			TraceError{ClassId} << "No container of vertex grids: 'Surface' cannot be generated !";

			return {};
		}

		if ( name.empty() )
		{
			name = this->generateName("Surface", parameterText(size, division));
		}

		return container->getOrCreateResource(name, [parameters = m_parameters, size, division] (VertexGridResource & resource) {
			const auto & color = parameters.vertexColor;
			// The colour is set before load() so that it is already in place when the grid is
			// built.
			resource.enableVertexColor(Base::Math::Vector< 4, float >{color.red(), color.green(), color.blue(), color.alpha()});

			return resource.load(size, division, parameters.textureCoordinatesMultiplier[0]);
		}, m_parameters.flags());
	}

	/* Gem cuts: the vertex factory's cuts with the parameters' options. */

#define OVALIS_GEM(kind, estimate, text, ...) \
	return this->generate(kind, estimate, text, std::move(name), [=] (const GenerationParameters & parameters) { \
		const auto options = parameters.getShapeBuilderOptions(false, false, false); \
		return Generator::__VA_ARGS__; \
	})

	// OVALIS_GEM expands to the whole return statement, so it relies on a local called name and
	// must end the method. The generator call comes last, as variadic arguments, because the
	// preprocessor splits at the comma in the template's angle brackets and __VA_ARGS__ joins the
	// pieces again. The word options in that call refers to the variable declared inside the
	// macro's lambda. The estimate grows with the segments: 16 give 1024.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::diamondCutGem (float radius, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("DiamondCutGem", 64ULL * segments, parameterText(radius, segments, tableRatio, crownAngle, pavilionAngle),
			generateDiamondCutGem< float, uint32_t >(radius, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::emeraldCutGem (float width, float depth, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name)
	{
		// For this cut the tiers drive the estimate, not the segments: 5 tiers give 320. The sizes
		// and the corner cut don't enter it.
		OVALIS_GEM("EmeraldCutGem", 64ULL * tiers, parameterText(width, depth, height, tableRatio, cornerCut, tiers),
			generateEmeraldCutGem< float, uint32_t >(width, depth, height, tableRatio, cornerCut, tiers, options));
	}

	// An emerald cut with equal width and depth, produced by the same generator. Its own kind
	// keeps its automatic names apart from those of an emerald cut requested with the same sizes.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::asscherCutGem (float size, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name)
	{
		OVALIS_GEM("AsscherCutGem", 64ULL * tiers, parameterText(size, height, tableRatio, cornerCut, tiers),
			generateEmeraldCutGem< float, uint32_t >(size, size, height, tableRatio, cornerCut, tiers, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::baguetteCutGem (float width, float depth, float height, float tableRatio, uint32_t tiers, std::string name)
	{
		OVALIS_GEM("BaguetteCutGem", 64ULL * tiers, parameterText(width, depth, height, tableRatio, tiers),
			generateBaguetteCutGem< float, uint32_t >(width, depth, height, tableRatio, tiers, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::princessCutGem (float size, float height, float tableRatio, float culetCornerInset, uint32_t tiers, std::string name)
	{
		OVALIS_GEM("PrincessCutGem", 64ULL * tiers, parameterText(size, height, tableRatio, culetCornerInset, tiers),
			generatePrincessCutGem< float, uint32_t >(size, height, tableRatio, culetCornerInset, tiers, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::trillionCutGem (float radius, float height, float tableRatio, float cornerCut, uint32_t tiers, std::string name)
	{
		OVALIS_GEM("TrillionCutGem", 64ULL * tiers, parameterText(radius, height, tableRatio, cornerCut, tiers),
			generateTrillionCutGem< float, uint32_t >(radius, height, tableRatio, cornerCut, tiers, options));
	}

	// Both radii go into the text in a fixed order, so an oval of 2 by 1 and one of 1 by 2 get
	// different names.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::ovalCutGem (float radiusX, float radiusZ, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("OvalCutGem", 64ULL * segments, parameterText(radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle),
			generateOvalCutGem< float, uint32_t >(radiusX, radiusZ, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	// The squareness comes before the segments, in the text as in the generator call. The order of
	// the text matters only for names: changing it renames the automatic entries and leaves the
	// meshes alone.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::cushionCutGem (float radiusX, float radiusZ, float squareness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("CushionCutGem", 64ULL * segments, parameterText(radiusX, radiusZ, squareness, segments, tableRatio, crownAngle, pavilionAngle),
			generateCushionCutGem< float, uint32_t >(radiusX, radiusZ, squareness, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::marquiseCutGem (float radiusX, float radiusZ, float tipSharpness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("MarquiseCutGem", 64ULL * segments, parameterText(radiusX, radiusZ, tipSharpness, segments, tableRatio, crownAngle, pavilionAngle),
			generateMarquiseCutGem< float, uint32_t >(radiusX, radiusZ, tipSharpness, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	// Takes the same argument list as the marquise cut, so with equal values the two texts are
	// identical and only the kind separates the names.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::pearCutGem (float radiusX, float radiusZ, float tipSharpness, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("PearCutGem", 64ULL * segments, parameterText(radiusX, radiusZ, tipSharpness, segments, tableRatio, crownAngle, pavilionAngle),
			generatePearCutGem< float, uint32_t >(radiusX, radiusZ, tipSharpness, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::heartCutGem (float size, uint32_t segments, float tableRatio, float crownAngle, float pavilionAngle, std::string name)
	{
		OVALIS_GEM("HeartCutGem", 64ULL * segments, parameterText(size, segments, tableRatio, crownAngle, pavilionAngle),
			generateHeartCutGem< float, uint32_t >(size, segments, tableRatio, crownAngle, pavilionAngle, options));
	}

	// Here two counts multiply, so both enter the estimate, in 64 bits from the first factor on: 3
	// rings of 12 segments give 8 * 3 * 12 = 288.
	std::shared_ptr< IndexedVertexResource >
	ResourceGenerator::roseCutGem (float radius, float height, uint32_t rings, uint32_t segments, std::string name)
	{
		OVALIS_GEM("RoseCutGem", 8ULL * rings * segments, parameterText(radius, height, rings, segments),
			generateRoseCutGem< float, uint32_t >(radius, height, rings, segments, options));
	}

#undef OVALIS_GEM
}
